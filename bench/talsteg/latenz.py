#!/usr/bin/python3
"""Latency of talsteg's read routes on a large archive.

Builds an archive of 1,000,000 messages in 2,000 chats (every 100th message holds the word
"Termin"), starts build/bin/talsteg on it and times GET /chats, GET /nachrichten and GET /suche
over HTTP, one fresh connection per request as the assistant makes them. Beside it, in the same
run, the same SQL statements on the same file through Python's sqlite3 module (the SQLite C
library underneath), as the baseline. Prints p50 and p99 in milliseconds and their ratios.

Usage: bench/talsteg/latenz.py [requests per route]   (after a release build)
"""

import http.client
import json
import os
import secrets
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

WURZEL = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMM = os.path.join(WURZEL, "build", "bin", "talsteg")
CHATS, JE_CHAT = 2000, 500
SUCHWORT, SELTEN = "Termin", "Zahnarzt"  # in every 100th message / in none

SQL_CHATS = """SELECT c.jid, c.name, c.gruppe, c.letzte,
    COALESCE((SELECT n.text FROM nachrichten n WHERE n.chat = c.jid ORDER BY n.zeit DESC LIMIT 1), '')
  FROM chats c WHERE (? = '' OR c.name LIKE ? ESCAPE '\\' OR c.jid LIKE ? ESCAPE '\\')
  ORDER BY c.letzte DESC LIMIT ?"""
SQL_NACHRICHTEN = """SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir,
    n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.chat = ? AND (? = 0 OR n.zeit < ?) ORDER BY n.zeit DESC LIMIT ?"""
SQL_SUCHE = """SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir,
    n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.text LIKE ? ESCAPE '\\' AND (? = '' OR n.chat = ?) ORDER BY n.zeit DESC LIMIT ?"""


def jid(i):
    return f"49170{i:07}@s.whatsapp.net"


class Talsteg:
    def __init__(self, daten):
        self.token = secrets.token_hex(20)
        umgebung = dict(os.environ, ORVEL_WA_TOKEN=self.token)
        self.proc = subprocess.Popen([PROGRAMM, "--daten", daten], env=umgebung, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def hole(self, pfad):
        verbindung = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            verbindung.request("GET", pfad, headers={"Authorization": "Bearer " + self.token})
            antwort = verbindung.getresponse()
            koerper = antwort.read()
            if antwort.status != 200:
                raise RuntimeError(f"{pfad}: {antwort.status} {koerper[:200]!r}")
            return koerper
        finally:
            verbindung.close()

    def ende(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=20)


def fuelle(datei):
    """The messages, written with the archive's own tables (talsteg created them)."""
    db = sqlite3.connect(datei)
    db.execute("PRAGMA journal_mode=WAL")
    with db:
        db.executemany("INSERT INTO chats (jid, name, gruppe, letzte) VALUES (?, ?, 0, ?)",
                       ((jid(c), f"Kontakt {c}", 1_700_000_000_000 + c * JE_CHAT + JE_CHAT) for c in range(CHATS)))

        def zeilen():
            for i in range(CHATS * JE_CHAT):
                c = i % CHATS
                text = (f"{SUCHWORT} am Dienstag um {i % 24} Uhr, bitte bestätigen" if i % 100 == 0
                        else f"Nachricht {i} mit etwas Inhalt, wie ein Chat ihn hat")
                yield (jid(c), f"M{i}", jid(c), f"Kontakt {c}", 1_700_000_000_000 + i, text)

        db.executemany("INSERT INTO nachrichten (chat, id, absender, absender_name, zeit, text, art)"
                       " VALUES (?, ?, ?, ?, ?, ?, 'text')", zeilen())
    db.execute("ANALYZE")
    db.close()


def verteilung(zeiten):
    zeiten = sorted(zeiten)
    p = lambda q: zeiten[min(len(zeiten) - 1, int(q * len(zeiten)))] * 1000
    return p(0.50), p(0.99)


def main():
    anfragen = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    if not os.access(PROGRAMM, os.X_OK):
        sys.exit("build/bin/talsteg fehlt (Release-Build zuerst)")
    ordner = tempfile.mkdtemp(prefix="talsteg-latenz-")
    try:
        daten = os.path.join(ordner, "daten")
        Talsteg(daten).ende()  # creates the folder and the archive's tables
        start = time.monotonic()
        fuelle(os.path.join(daten, "nachrichten.db"))
        print(f"Archiv: {CHATS * JE_CHAT:,} Nachrichten in {CHATS:,} Chats, "
              f"{time.monotonic() - start:.1f} s zum Füllen", flush=True)

        bruecke = Talsteg(daten)
        roh = sqlite3.connect(f"file:{os.path.join(daten, 'nachrichten.db')}?mode=ro", uri=True)
        selten = max(20, anfragen // 10)  # a search without a hit reads every message
        faelle = [
            ("GET /chats", anfragen, lambda i: "/chats", lambda i: (SQL_CHATS, ("", "", "", 20))),
            ("GET /nachrichten", anfragen, lambda i: f"/nachrichten?chat={jid(i * 7 % CHATS)}",
             lambda i: (SQL_NACHRICHTEN, (jid(i * 7 % CHATS), 0, 0, 30))),
            (f"GET /suche?q={SUCHWORT}", anfragen, lambda i: f"/suche?q={SUCHWORT}",
             lambda i: (SQL_SUCHE, (f"%{SUCHWORT}%", "", "", 30))),
            (f"GET /suche?q={SELTEN} (kein Treffer)", selten, lambda i: f"/suche?q={SELTEN}",
             lambda i: (SQL_SUCHE, (f"%{SELTEN}%", "", "", 30))),
        ]
        print(f"{'Route':38} {'p50 ms':>8} {'p99 ms':>8} | {'SQL p50':>8} {'SQL p99':>8} | {'p50 x':>6} {'p99 x':>6}")
        for name, n, pfad, sql in faelle:
            http_zeiten, sql_zeiten = [], []
            for i in range(n):  # alternating, so that both see the same machine
                t = time.perf_counter()
                bruecke.hole(pfad(i))
                http_zeiten.append(time.perf_counter() - t)
                anweisung, werte = sql(i)
                t = time.perf_counter()
                roh.execute(anweisung, werte).fetchall()
                sql_zeiten.append(time.perf_counter() - t)
            h50, h99 = verteilung(http_zeiten)
            s50, s99 = verteilung(sql_zeiten)
            print(f"{name + f' ({n})':38} {h50:8.2f} {h99:8.2f} | {s50:8.2f} {s99:8.2f} | "
                  f"{h50 / s50:6.2f} {h99 / s99:6.2f}", flush=True)
        roh.close()
        bruecke.ende()
    finally:
        shutil.rmtree(ordner, ignore_errors=True)


if __name__ == "__main__":
    main()
