#!/usr/bin/env bash
# GET /status rate of build/bin/talsteg beside a baseline binary on an empty archive: wrk with
# 2 threads and C connections for S seconds per run, the two binaries alternating in order over
# R rounds, each run on a fresh process and data folder. Prints requests/s and p99 per run and
# the ratio new/old per round, and the process's processor time per request (user + system,
# from /proc), which a busy machine distorts less than the rate: a server with one thread per
# connection gets a larger share of a contended processor than one with a few threads.
# Usage: bench/talsteg/status_vergleich.sh OLD_BINARY [rounds] [seconds] [connections]
set -euo pipefail

wurzel="$(cd "$(dirname "$0")/../.." && pwd)"
neu="$wurzel/build/bin/talsteg"
alt="${1:?Aufruf: status_vergleich.sh ALTES_PROGRAMM [Runden] [Sekunden] [Verbindungen]}"
runden="${2:-3}"
dauer="${3:-10}"
verbindungen="${4:-64}"
command -v wrk >/dev/null || { echo "wrk fehlt" >&2; exit 1; }

tmp="$(mktemp -d /tmp/talsteg-vergleich-XXXXXX)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap aufraeumen EXIT
token="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"

cat >"$tmp/zaehle.lua" <<'LUA'
function done(summary, latency, requests)
  io.write(string.format("RPS %.0f\nP99US %d\nNICHT200 %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(99), summary.errors.status))
end
LUA

lauf() {  # binary -> "rps p99us"
  local ordner="$tmp/daten-$RANDOM"
  rm -f "$tmp/ein" "$tmp/bereit"
  mkfifo "$tmp/ein"
  ORVEL_WA_TOKEN="$token" "$1" --daten "$ordner" <"$tmp/ein" >"$tmp/bereit" 2>/dev/null &
  pid=$!
  exec 3>"$tmp/ein"
  for _ in $(seq 200); do [ -s "$tmp/bereit" ] && break; sleep 0.05; done
  local port
  port="$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$tmp/bereit")"
  local cpu0 cpu1
  cpu0="$(awk '{print $14 + $15}' /proc/"$pid"/stat)"
  wrk -t2 -c"$verbindungen" -d"${dauer}s" -s "$tmp/zaehle.lua" -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$port/status" >"$tmp/wrk" 2>&1
  cpu1="$(awk '{print $14 + $15}' /proc/"$pid"/stat)"
  exec 3>&-
  wait "$pid" 2>/dev/null || true
  pid=""
  local rps
  rps="$(sed -n 's/^RPS //p' "$tmp/wrk")"
  # clock ticks (1/100 s) over all requests, as microseconds per request
  echo "$rps $(sed -n 's/^P99US //p' "$tmp/wrk") $(sed -n 's/^NICHT200 //p' "$tmp/wrk")" \
    "$(python3 -c "print(round(($cpu1 - $cpu0) * 1e4 / ($rps * $dauer), 1))")"
}

echo "GET /status, $verbindungen Verbindungen, ${dauer} s je Lauf"
echo "Runde  neu: Anfragen/s p99µs nicht200 CPUµs/Anfrage   alt: dasselbe   Verhältnis Anfragen/s neu/alt"
for r in $(seq "$runden"); do
  if [ $((r % 2)) -eq 1 ]; then n="$(lauf "$neu")"; a="$(lauf "$alt")"; else a="$(lauf "$alt")"; n="$(lauf "$neu")"; fi
  echo "$r      $n      $a      $(python3 -c "print(round(${n%% *}/${a%% *}, 3))")"
done
