#!/usr/bin/python3
"""Intake of a storm of live messages, end to end through wa-dienst and talsteg.

Links a fresh talsteg to a fresh wa-dienst, hands the service 20,000 live messages at once
(40 chats, short texts) and measures until the archive holds all of them: messages per second,
talsteg's peak resident memory (VmHWM), and the latency of GET /status, asked in a loop on
fresh connections for as long as the storm lasts (p50, p99). Two builds run side by side,
alternating over the rounds, each round on fresh folders: the baseline build first, then this
one. Ratios are this build over the baseline, per round, and their medians.

Usage: bench/talsteg/zustellung.py BASELINE_BIN [rounds] [messages]
       (BASELINE_BIN: the bin folder of a release build of the comparison commit; this build's
        programs are build/bin)
"""

import http.client
import json
import os
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

WURZEL = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NUMMER = "4915112345678"


class Dienst:
    def __init__(self, bin_ordner):
        self.proc = subprocess.Popen([os.path.join(bin_ordner, "wa-dienst")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def __call__(self, befehl, **felder):
        self.proc.stdin.write(json.dumps({"befehl": befehl, **felder}) + "\n")
        self.proc.stdin.flush()
        antwort = json.loads(self.proc.stdout.readline())
        assert antwort.get("ok"), antwort
        return antwort

    def sturm(self, befehle):
        def schreibe():
            for befehl in befehle:
                self.proc.stdin.write(json.dumps(befehl) + "\n")
            self.proc.stdin.flush()
        schreiber = threading.Thread(target=schreibe)
        schreiber.start()
        for _ in befehle:
            self.proc.stdout.readline()
        schreiber.join()

    def ende(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Talsteg:
    def __init__(self, bin_ordner, daten, dienst):
        self.token = secrets.token_hex(20)
        umgebung = dict(os.environ, ORVEL_WA_TOKEN=self.token, WA_DIENST=f"127.0.0.1:{dienst.port}")
        self.proc = subprocess.Popen([os.path.join(bin_ordner, "talsteg"), "--daten", daten], env=umgebung,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def anfrage(self, methode, pfad):
        verbindung = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            verbindung.request(methode, pfad, headers={"Authorization": "Bearer " + self.token})
            antwort = verbindung.getresponse()
            return json.loads(antwort.read())
        finally:
            verbindung.close()

    def warte(self, pruefe, frist=60):
        ende = time.monotonic() + frist
        while time.monotonic() < ende:
            zustand = self.anfrage("GET", "/status")
            if pruefe(zustand):
                return zustand
            time.sleep(0.02)
        raise RuntimeError("Zustand kam nicht")

    def spitze_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for zeile in f:
                if zeile.startswith("VmHWM:"):
                    return int(zeile.split()[1])
        return 0

    def ende(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def nachrichten(anzahl):
    jetzt = int(time.time() * 1000) - 86_400_000
    return [{"befehl": "nachricht", "chat": f"4917{i % 40:09d}@s.whatsapp.net",
             "absender": f"4917{i % 40:09d}@s.whatsapp.net", "nachrichtId": f"B{i}", "pushName": "Bea",
             "zeit": jetzt + i, "inhalt": {"conversation": f"Nachricht {i} im Sturm"}} for i in range(anzahl)]


def runde(bin_ordner, anzahl):
    daten = tempfile.mkdtemp(prefix="bench-zustellung-")
    dienst = Dienst(bin_ordner)
    talsteg = Talsteg(bin_ordner, daten, dienst)
    try:
        dienst("konto", nummer=NUMMER, name="Alex", lid="99887766554433")
        talsteg.anfrage("POST", "/anmelden")
        talsteg.warte(lambda z: z["status"] == "qr")
        dienst("scannen")
        talsteg.warte(lambda z: z["status"] == "verbunden")
        befehle = nachrichten(anzahl)

        zeiten = []
        fertig = threading.Event()
        ende = [None]

        def frage():
            while not fertig.is_set():
                t0 = time.perf_counter()
                zustand = talsteg.anfrage("GET", "/status")
                zeiten.append(time.perf_counter() - t0)
                if zustand["nachrichten"] >= anzahl:
                    ende[0] = time.perf_counter()
                    fertig.set()

        anfang = time.perf_counter()
        frager = threading.Thread(target=frage)
        frager.start()
        dienst.sturm(befehle)
        frager.join(timeout=600)
        fertig.set()
        dauer = ende[0] - anfang
        zeiten.sort()
        return {"rate": anzahl / dauer, "rss_mib": talsteg.spitze_kib() / 1024,
                "p50_ms": zeiten[len(zeiten) // 2] * 1000, "p99_ms": zeiten[int(len(zeiten) * 0.99)] * 1000,
                "anfragen": len(zeiten)}
    finally:
        talsteg.ende()
        dienst.ende()
        shutil.rmtree(daten, ignore_errors=True)


def main():
    basis = sys.argv[1]
    runden = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    anzahl = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    neu = os.path.join(WURZEL, "build", "bin")
    quoten = {"rate": [], "rss_mib": [], "p99_ms": []}
    for r in range(runden):
        a = runde(basis, anzahl)
        b = runde(neu, anzahl)
        for name, werte in (("Basis", a), ("Neu", b)):
            print(f"Runde {r + 1} {name:5}: {werte['rate']:7.0f} Nachrichten/s, Spitze {werte['rss_mib']:6.1f} MiB, "
                  f"/status p50 {werte['p50_ms']:6.1f} ms p99 {werte['p99_ms']:7.1f} ms ({werte['anfragen']} Anfragen)")
        for schluessel in quoten:
            quoten[schluessel].append(b[schluessel] / a[schluessel])
        print(f"Runde {r + 1} Quote neu/Basis: Rate {quoten['rate'][-1]:.2f}, Spitze {quoten['rss_mib'][-1]:.2f}, "
              f"p99 {quoten['p99_ms'][-1]:.2f}", flush=True)
    print("Median der Quoten: " + ", ".join(f"{k} {statistics.median(v):.2f}" for k, v in quoten.items()))


if __name__ == "__main__":
    main()
