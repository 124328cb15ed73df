"""The archive survives a SIGKILL in the middle of a history import, and a restart keeps the
link and the archive."""

import os
import signal
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hilfe  # noqa: E402


def verlauf(anzahl, gespraeche=20):
    jetzt = int(time.time()) - 86400
    return {"conversations": [
        {"id": f"49170{g:08d}@s.whatsapp.net", "name": f"Kontakt {g}", "messages": [
            {"message": {"key": {"remoteJid": f"49170{g:08d}@s.whatsapp.net", "id": f"H{g}-{i}"},
                         "message": {"conversation": f"Nachricht {i} im Gespräch {g}"},
                         "messageTimestamp": str(jetzt + i)}}
            for i in range(anzahl // gespraeche)]}
        for g in range(gespraeche)]}


class Absturz(unittest.TestCase):
    def setUp(self):
        self.daten = hilfe.neuer_ordner()
        self.dienst = hilfe.Dienst()

    def tearDown(self):
        self.dienst.ende()
        hilfe.aufraeumen(self.daten)

    def test_sigkill_during_history_import_loses_nothing_committed(self):
        bruecke = hilfe.Bruecke(self.daten, self.dienst)
        hilfe.verknuepfe(self.dienst, bruecke)
        gesamt = 40000
        self.dienst("verlauf", payload=verlauf(gesamt))
        gesehen = bruecke.warte_auf(lambda z: z["nachrichten"] >= 200, frist=60)["nachrichten"]
        bruecke.proc.send_signal(signal.SIGKILL)
        bruecke.proc.wait(timeout=10)
        self.assertLess(gesehen, gesamt, "the import finished before the kill; make the payload larger")

        with sqlite3.connect(os.path.join(self.daten, "nachrichten.db")) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            gespeichert = db.execute("SELECT COUNT(*) FROM nachrichten").fetchone()[0]
        self.assertGreaterEqual(gespeichert, gesehen)

        neu = hilfe.Bruecke(self.daten, self.dienst)
        try:
            anfang = neu.json("GET", "/status")
            self.assertIn(anfang["status"], ("verbindet", "verbunden"))
            self.assertGreaterEqual(anfang["nachrichten"], gespeichert)
            zustand = neu.warte_auf(lambda z: z["status"] == "verbunden")
            self.assertEqual(zustand["nummer"], hilfe.NUMMER)
            seite = neu.json("GET", "/nachrichten?chat=4917000000000@s.whatsapp.net&limit=5")["nachrichten"]
            self.assertEqual(len(seite), 5)
        finally:
            self.assertEqual(neu.beende(), 0)

    def test_restart_keeps_link_and_archive(self):
        bruecke = hilfe.Bruecke(self.daten, self.dienst)
        hilfe.verknuepfe(self.dienst, bruecke)
        self.dienst("nachricht", chat="4917011111111@s.whatsapp.net", absender="4917011111111@s.whatsapp.net",
                    nachrichtId="R1", zeit=int(time.time() * 1000), inhalt={"conversation": "vor dem Neustart"})
        bruecke.warte_auf(lambda z: z["nachrichten"] == 1)
        self.assertEqual(bruecke.beende(), 0)

        neu = hilfe.Bruecke(self.daten, self.dienst)
        try:
            self.assertIn(neu.json("GET", "/status")["status"], ("verbindet", "verbunden"))
            zustand = neu.warte_auf(lambda z: z["status"] == "verbunden")
            self.assertEqual((zustand["chats"], zustand["nachrichten"]), (1, 1))
            treffer = neu.json("GET", "/suche?q=Neustart")["nachrichten"]
            self.assertEqual([n["id"] for n in treffer], ["R1"])
        finally:
            self.assertEqual(neu.beende(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
