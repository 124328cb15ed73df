#!/usr/bin/python3
"""The archive at a million messages under load: wrk on every read route of two builds of
talsteg side by side, the current one and a baseline (a build of an earlier commit), on
copies of one archive of 1,000,000 messages in 2,000 chats (archiv_erzeugen.py), plus nginx
sending the bytes of /status as a static file.

Per round, each run of the current build sits next to the same run of the baseline (the
order alternates from round to round), 16 and 64 connections (searches also 1, which shows
the time one search takes) on:
  /status, /chats?limit=20, /nachrichten (one chat), /suche with a word in 5 messages, in
  1 % and in 30 % of them,
and the mix: /status over 16 connections while 4 connections run the slowest valid search
(two letters found nowhere: it reads every row). Prints requests/s, p50 and p99 per run and
the current/baseline ratio per round, the median of those ratios, the time until the ready
line, the time the index build takes and the disk the added tables and indexes take.

Usage: bench/talsteg/archiv_last.py BASELINE_BINARY [seconds per run] [rounds] [archive]
  (after a release build: build/bin/talsteg; the archive is made when not given)
"""

import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

WURZEL = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMM = os.path.join(WURZEL, "build", "bin", "talsteg")
TOKEN = "0123456789abcdef0123456789abcdef"
FERTIG = 9223372036854775807

LUA = r"""
local faeden = {}
function setup(faden) table.insert(faeden, faden) end
function init() nicht200 = 0 end
function response(status, headers, body) if status ~= 200 then nicht200 = nicht200 + 1 end end
function done(summary, latency, requests)
  local summe = 0
  for _, f in ipairs(faeden) do summe = summe + f:get("nicht200") end
  io.write(string.format("ERGEBNIS %.1f %.2f %.2f %d %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, summe,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
"""

ROUTEN = [
    ("status", "/status"),
    ("chats", "/chats?limit=20"),
    ("nachrichten", "/nachrichten?chat=491700000001@s.whatsapp.net&limit=30"),
    ("suche selten", "/suche?q=Zauberfl%C3%B6te"),
    ("suche 1 %", "/suche?q=Termin"),
    ("suche 30 %", "/suche?q=heute"),
]
LANGSAM = "/suche?q=qz"


class Bruecke:
    def __init__(self, name, programm, archiv, tmp):
        self.name = name
        self.ordner = os.path.join(tmp, name)
        os.makedirs(os.path.join(self.ordner, "daten"))
        self.db = os.path.join(self.ordner, "daten", "nachrichten.db")
        shutil.copy(archiv, self.db)
        start = time.monotonic()
        self.prozess = subprocess.Popen(
            [programm, "--daten", os.path.join(self.ordner, "daten")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, ORVEL_WA_TOKEN=TOKEN))
        zeile = self.prozess.stdout.readline().decode()
        self.bereit_s = time.monotonic() - start
        self.port = int(re.search(r'"port":(\d+)', zeile).group(1))

    def url(self, pfad):
        return f"http://127.0.0.1:{self.port}{pfad}"

    def index_fertig(self):
        try:
            with sqlite3.connect(f"file:{self.db}?mode=ro", uri=True) as db:
                return db.execute("SELECT bis FROM suchindex_stand").fetchone()[0] == FERTIG
        except sqlite3.Error:
            return None  # no index at all: the baseline

    def ruhig(self):
        """Waits until requests left over from a run (a client may go before its reply)
        are done: /status answers within 50 ms three times in a row."""
        schnell = 0
        ende = time.monotonic() + 120
        while schnell < 3 and time.monotonic() < ende:
            t = time.monotonic()
            subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", "60", "-H",
                            f"Authorization: Bearer {TOKEN}", self.url("/status")])
            schnell = schnell + 1 if time.monotonic() - t < 0.05 else 0

    def ende(self):
        self.prozess.stdin.close()
        self.prozess.terminate()
        self.prozess.wait(timeout=30)


def wrk(url, verbindungen, sekunden, lua, mit_token=True):
    befehl = ["wrk", f"-t{min(2, verbindungen)}", f"-c{verbindungen}", f"-d{sekunden}s",
              "--timeout", "60s", "-s", lua]
    if mit_token:
        befehl += ["-H", f"Authorization: Bearer {TOKEN}"]
    aus = subprocess.run(befehl + [url], capture_output=True, text=True).stdout
    m = re.search(r"ERGEBNIS (\S+) (\S+) (\S+) (\d+) (\d+)", aus)
    if not m:
        return None
    rps, p50, p99, nicht200, fehler = m.groups()
    return {"rps": float(rps), "p50": float(p50), "p99": float(p99),
            "nicht200": int(nicht200), "fehler": int(fehler)}


def mix(bruecke, sekunden, lua):
    """/status over 16 connections while 4 connections run the slowest valid search."""
    last = subprocess.Popen(
        ["wrk", "-t1", "-c4", f"-d{sekunden + 2}s", "--timeout", "60s", "-H",
         f"Authorization: Bearer {TOKEN}", bruecke.url(LANGSAM)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    ergebnis = wrk(bruecke.url("/status"), 16, sekunden, lua)
    last.wait()
    bruecke.ruhig()
    return ergebnis


def nginx(tmp, status_bytes):
    ordner = os.path.join(tmp, "nginx")
    os.makedirs(os.path.join(ordner, "www"))
    with open(os.path.join(ordner, "www", "status"), "wb") as f:
        f.write(status_bytes)
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    with open(os.path.join(ordner, "nginx.conf"), "w") as f:
        f.write(f"""worker_processes 1; daemon off; pid {ordner}/nginx.pid;
error_log {ordner}/error.log;
events {{ worker_connections 1024; }}
http {{ access_log off; client_body_temp_path {ordner}/b; proxy_temp_path {ordner}/p;
  fastcgi_temp_path {ordner}/f; uwsgi_temp_path {ordner}/u; scgi_temp_path {ordner}/s;
  server {{ listen 127.0.0.1:{port}; root {ordner}/www; default_type application/json; }} }}
""")
    prozess = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-p", ordner, "-c",
                                os.path.join(ordner, "nginx.conf")],
                               stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return prozess, f"http://127.0.0.1:{port}/status"


def groesse(db):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as v:
        zeilen = v.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name").fetchall()
    fest = {"chats", "nachrichten", "sqlite_autoindex_chats_1", "sqlite_autoindex_nachrichten_1",
            "nachrichten_zeit", "nachrichten_alle", "sqlite_schema", "sqlite_master"}
    alle = sum(n for _, n in zeilen)
    dazu = {name: n for name, n in zeilen if name not in fest}
    return alle, dazu


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    basis = sys.argv[1]
    sekunden = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    runden = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    tmp = tempfile.mkdtemp(prefix="talsteg-archiv-")
    os.chmod(tmp, 0o755)  # nginx's worker runs as another user
    lua = os.path.join(tmp, "zaehle.lua")
    with open(lua, "w") as f:
        f.write(LUA)
    archiv = sys.argv[4] if len(sys.argv) > 4 else os.path.join(tmp, "archiv.db")
    if not os.path.exists(archiv):
        subprocess.run([sys.executable, os.path.join(WURZEL, "bench", "talsteg",
                                                     "archiv_erzeugen.py"), archiv], check=True)
    brueckenz = []
    nginx_prozess = None
    try:
        neu = Bruecke("neu", PROGRAMM, archiv, tmp)
        alt = Bruecke("basis", basis, archiv, tmp)
        brueckenz = [neu, alt]
        print(f"ready line after: current {neu.bereit_s * 1000:.0f} ms, "
              f"baseline {alt.bereit_s * 1000:.0f} ms")
        start = time.monotonic()
        while not neu.index_fertig():
            time.sleep(0.5)
        print(f"index build: {time.monotonic() - start:.1f} s after the ready line (idle)")
        gesamt, dazu = groesse(neu.db)
        print(f"disk: {gesamt / 2**20:.1f} MiB in all; added: " +
              ", ".join(f"{k} {v / 2**20:.1f} MiB" for k, v in sorted(dazu.items())) +
              f"; sum {sum(dazu.values()) / 2**20:.1f} MiB")
        status_bytes = subprocess.run(
            ["curl", "-s", "-H", f"Authorization: Bearer {TOKEN}", neu.url("/status")],
            capture_output=True).stdout
        nginx_prozess, nginx_url = nginx(tmp, status_bytes)

        ergebnisse = {}  # (name, verbindungen) -> list per round of (neu, alt, nginx)
        for runde in range(runden):
            reihenfolge = [neu, alt] if runde % 2 == 0 else [alt, neu]
            for name, pfad in ROUTEN:
                for verbindungen in ((1, 16, 64) if name.startswith("suche") else (16, 64)):
                    werte = {}
                    for b in reihenfolge:
                        werte[b.name] = wrk(b.url(pfad), verbindungen, sekunden, lua)
                        b.ruhig()
                    if name == "status":
                        werte["nginx"] = wrk(nginx_url, verbindungen, sekunden, lua, False)
                    ergebnisse.setdefault((name, verbindungen), []).append(werte)
            werte = {b.name: mix(b, sekunden, lua) for b in reihenfolge}
            ergebnisse.setdefault(("mix: /status beside 4 scans", 16), []).append(werte)

        print(f"\n{runden} rounds, {sekunden} s per run; rps / p50 ms / p99 ms per round; "
              "ratio = current/baseline rps per round (median)")
        for (name, verbindungen), liste in ergebnisse.items():
            print(f"{name}, {verbindungen} connections:")
            for wer in ("neu", "basis", "nginx"):
                if wer not in liste[0]:
                    continue
                teile = []
                for werte in liste:
                    e = werte[wer]
                    teile.append("-" if e is None else
                                 f"{e['rps']:.0f}/{e['p50']:.1f}/{e['p99']:.1f}"
                                 + (f" ({e['nicht200']} non-200, {e['fehler']} errors)"
                                    if e["nicht200"] or e["fehler"] else ""))
                print(f"  {'current' if wer == 'neu' else 'baseline' if wer == 'basis' else wer:8}"
                      + "  ".join(teile))
            quoten = [w["neu"]["rps"] / w["basis"]["rps"] for w in liste
                      if w["neu"] and w["basis"] and w["basis"]["rps"] > 0]
            if quoten:
                print(f"  ratio current/baseline: {' '.join(f'{q:.1f}' for q in quoten)}"
                      f" (median {statistics.median(quoten):.1f})")
            if "nginx" in liste[0]:
                q = [w["neu"]["rps"] / w["nginx"]["rps"] for w in liste if w["neu"] and w["nginx"]]
                print(f"  ratio current/nginx: {' '.join(f'{x:.2f}' for x in q)}"
                      f" (median {statistics.median(q):.2f})")
    finally:
        for b in brueckenz:
            b.ende()
        if nginx_prozess:
            nginx_prozess.terminate()
            nginx_prozess.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
