#!/usr/bin/env bash
# Load test of talsteg's HTTP server: wrk against GET /status with the right token, 64
# connections for 30 s, and the same run against nginx serving the same bytes as a static file
# on loopback, as the baseline. Prints requests/s, p99, non-200 replies, and the bridge's
# threads, descriptors and RSS before and after, read from /proc.
# Usage: bench/talsteg/last.sh [seconds]   (after a release build: build/bin/talsteg)
set -euo pipefail

wurzel="$(cd "$(dirname "$0")/../.." && pwd)"
dauer="${1:-30}"
verbindungen=64
faeden=2
programm="$wurzel/build/bin/talsteg"
[ -x "$programm" ] || { echo "build/bin/talsteg fehlt (Release-Build zuerst)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk fehlt" >&2; exit 1; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

tmp="$(mktemp -d /tmp/talsteg-last-XXXXXX)"
talsteg_pid=""
nginx_pid=""
aufraeumen() {
  [ -n "$talsteg_pid" ] && kill "$talsteg_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap aufraeumen EXIT

token="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"

# talsteg, with its standard input held open by a fifo we never write to.
mkfifo "$tmp/ein"
ORVEL_WA_TOKEN="$token" "$programm" --daten "$tmp/daten" <"$tmp/ein" >"$tmp/bereit" 2>"$tmp/fehler" &
talsteg_pid=$!
exec 3>"$tmp/ein"
for _ in $(seq 100); do [ -s "$tmp/bereit" ] && break; sleep 0.05; done
port="$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$tmp/bereit")"
[ -n "$port" ] || { echo "talsteg nicht bereit: $(cat "$tmp/fehler")" >&2; exit 1; }

messe() {  # threads descriptors rss_kib
  echo "$(ls /proc/"$talsteg_pid"/task | wc -l) $(ls /proc/"$talsteg_pid"/fd | wc -l) $(awk '/VmRSS/ {print $2}' /proc/"$talsteg_pid"/status)"
}

# wrk reports non-2xx/3xx replies; a Lua hook counts every status that is not 200.
cat >"$tmp/zaehle.lua" <<'LUA'
nicht200 = 0
local faeden = {}
function setup(faden) table.insert(faeden, faden) end
function init() nicht200 = 0 end
function response(status, headers, body) if status ~= 200 then nicht200 = nicht200 + 1 end end
function done(summary, latency, requests)
  local summe = 0
  for _, f in ipairs(faeden) do summe = summe + f:get("nicht200") end
  io.write(string.format("NICHT200 %d\nP99US %d\nRPS %.0f\nANFRAGEN %d\nFEHLER %d\n", summe,
    latency:percentile(99), summary.requests / (summary.duration / 1e6), summary.requests,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
LUA

curl_status="$(curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/status")"
vorher="$(messe)"
wrk -t"$faeden" -c"$verbindungen" -d"${dauer}s" -s "$tmp/zaehle.lua" \
  -H "Authorization: Bearer $token" "http://127.0.0.1:$port/status" >"$tmp/wrk-talsteg" 2>&1 || { cat "$tmp/wrk-talsteg" >&2; exit 1; }
sleep 1
nachher="$(messe)"

# nginx with the same bytes as a static file, on a free loopback port.
mkdir -p "$tmp/nginx/www" "$tmp/nginx/logs"
printf '%s\n' "$curl_status" >"$tmp/nginx/www/status"
nginx_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/nginx/www;
    location = /status { default_type "application/json; charset=utf-8"; add_header Cache-Control no-store; }
  }
}
CONF
"$nginx_bin" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" 2>"$tmp/nginx/start.log" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/status" && break; sleep 0.05; done
wrk -t"$faeden" -c"$verbindungen" -d"${dauer}s" -s "$tmp/zaehle.lua" \
  -H "Authorization: Bearer $token" "http://127.0.0.1:$nginx_port/status" >"$tmp/wrk-nginx" 2>&1 || { cat "$tmp/wrk-nginx" >&2; exit 1; }

wert() { sed -n "s/^$1 //p" "$2"; }
read -r f1 d1 r1 <<<"$vorher"
read -r f2 d2 r2 <<<"$nachher"
t_rps="$(wert RPS "$tmp/wrk-talsteg")"; n_rps="$(wert RPS "$tmp/wrk-nginx")"
t_p99="$(wert P99US "$tmp/wrk-talsteg")"; n_p99="$(wert P99US "$tmp/wrk-nginx")"
echo "talsteg GET /status, $verbindungen Verbindungen, ${dauer} s"
echo "  Anfragen/s:     $t_rps   (nginx: $n_rps, Verhältnis talsteg/nginx: $(python3 -c "print(round($t_rps/$n_rps, 3))"))"
echo "  p99 (µs):       $t_p99   (nginx: $n_p99, Verhältnis: $(python3 -c "print(round($t_p99/max($n_p99,1), 2))"))"
echo "  nicht 200:      $(wert NICHT200 "$tmp/wrk-talsteg")   Socketfehler: $(wert FEHLER "$tmp/wrk-talsteg")"
echo "  Fäden:          vorher $f1, nachher $f2"
echo "  Deskriptoren:   vorher $d1, nachher $d2"
echo "  RSS (KiB):      vorher $r1, nachher $r2"
