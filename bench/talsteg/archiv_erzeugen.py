#!/usr/bin/env python3
"""Writes an archive in the form the bridge has always written ("nachrichten.db", the two
tables and two indexes, nothing else): 1,000,000 messages in 2,000 chats by default, over
about a year. Three search words with known frequencies: "Zauberflöte" in exactly 5
messages, "Termin" in 1 % and "heute" in 30 %.

Usage: archiv_erzeugen.py <file> [messages] [chats]
"""
import random
import sqlite3
import sys

SCHEMA = """
CREATE TABLE IF NOT EXISTS chats (
  jid TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  gruppe INTEGER NOT NULL DEFAULT 0,
  letzte INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS nachrichten (
  chat TEXT NOT NULL,
  id TEXT NOT NULL,
  absender TEXT NOT NULL DEFAULT '',
  absender_name TEXT NOT NULL DEFAULT '',
  von_mir INTEGER NOT NULL DEFAULT 0,
  zeit INTEGER NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  art TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '',
  sekunden INTEGER NOT NULL DEFAULT 0,
  medien BLOB,
  PRIMARY KEY (chat, id)
);
CREATE INDEX IF NOT EXISTS nachrichten_zeit ON nachrichten (chat, zeit);
CREATE INDEX IF NOT EXISTS nachrichten_alle ON nachrichten (zeit);
"""

WOERTER = ("Nachricht Essen morgen Abend Kino Bahn Zug spät Arbeit Wetter Regen Sonne Urlaub "
           "Kinder Schule Einkauf Liste Milch Brot Geburtstag Feier Grüße Danke bitte genau "
           "vielleicht später gleich Anruf Foto Hund Katze Garten Auto Werkstatt Rechnung").split()


def text(zufall, i, selten):
    teile = [zufall.choice(WOERTER) for _ in range(zufall.randint(3, 9))]
    if i in selten:
        teile.insert(1, "Zauberflöte")
    if i % 100 == 7:
        teile.insert(0, "Termin")
    if zufall.random() < 0.30:
        teile.append("heute")
    return " ".join(teile)


def main():
    pfad = sys.argv[1]
    anzahl = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    chats = int(sys.argv[3]) if len(sys.argv) > 3 else 2_000
    zufall = random.Random(7)
    selten = set(zufall.sample(range(anzahl), 5))
    db = sqlite3.connect(pfad)
    db.execute("PRAGMA journal_mode=WAL")
    db.executescript(SCHEMA)
    start = 1_700_000_000_000
    schritt = 365 * 86_400_000 // anzahl
    letzte = {}
    zeilen = []
    for i in range(anzahl):
        chat = f"49170{zufall.randrange(chats):07}@s.whatsapp.net"
        zeit = start + i * schritt
        letzte[chat] = zeit
        zeilen.append((chat, f"ID{i:09}", chat.split("@")[0], "Name", i % 3 == 0, zeit,
                       text(zufall, i, selten)))
        if len(zeilen) == 50_000:
            db.executemany("INSERT INTO nachrichten (chat, id, absender, absender_name, von_mir,"
                           " zeit, text) VALUES (?, ?, ?, ?, ?, ?, ?)", zeilen)
            zeilen.clear()
    db.executemany("INSERT INTO nachrichten (chat, id, absender, absender_name, von_mir, zeit,"
                   " text) VALUES (?, ?, ?, ?, ?, ?, ?)", zeilen)
    db.executemany("INSERT INTO chats (jid, name, gruppe, letzte) VALUES (?, ?, 0, ?)",
                   [(c, f"Kontakt {c[5:12]}", z) for c, z in letzte.items()])
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


if __name__ == "__main__":
    main()
