"""Nothing the service delivered is lost: a SIGKILL in a storm of live messages, a disk that
fills and empties again, a service that delivers the same items over and over. Afterwards every
message is in the archive exactly once, the counts equal COUNT(*), and every chat row's time is
the time of a message the archive holds."""

import contextlib
import errno
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hilfe  # noqa: E402

VOLL = "Start: Der Datenträger des Datenordners ist voll; bitte Speicherplatz freigeben."


def nachrichten(anzahl, text="", chats=40):
    jetzt = int(time.time() * 1000) - 86_400_000
    aus = []
    for i in range(anzahl):
        chat = f"4917{i % chats:09d}@s.whatsapp.net"
        aus.append({"befehl": "nachricht", "chat": chat, "absender": chat, "nachrichtId": f"S{i}",
                    "zeit": jetzt + i, "inhalt": {"conversation": f"Nachricht {i} {text}"}})
    return aus


def sturm(dienst, befehle):
    """Hands all commands to the service at once (a writer thread, so neither pipe fills up)."""
    def schreibe():
        for befehl in befehle:
            dienst.proc.stdin.write(json.dumps(befehl) + "\n")
        dienst.proc.stdin.flush()
    schreiber = threading.Thread(target=schreibe)
    schreiber.start()
    for _ in befehle:
        antwort = json.loads(dienst.proc.stdout.readline())
        assert antwort["ok"], antwort
    schreiber.join()


def warte_zugestellt(dienst, frist=60):
    ende = time.monotonic() + frist * hilfe.langsam()
    while time.monotonic() < ende:
        if dienst("zustellung")["ausstehend"] == 0:
            return
        time.sleep(0.05)
    raise AssertionError(f"still unacknowledged: {dienst('zustellung')}")


class Fehlerzeilen:
    """Collects the bridge's standard error while it runs."""

    def __init__(self, bruecke):
        self.zeilen = []
        self.faden = threading.Thread(target=self._lies, args=(bruecke.proc.stderr,), daemon=True)
        self.faden.start()

    def _lies(self, strom):
        for zeile in strom:
            self.zeilen.append(zeile.decode(errors="replace").rstrip("\n"))

    def archiv(self):
        return [z for z in self.zeilen if z.startswith("[archiv] Fehler: ")]


class Tmpfs:
    """A small tmpfs of its own, so that the disk can be filled without harm to anyone."""

    def __init__(self, groesse):
        self.ordner = tempfile.mkdtemp(prefix="e2e-voll-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={groesse},mode=0700", "tmpfs", self.ordner],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(self.ordner)
            raise unittest.SkipTest("cannot mount a tmpfs here (needs root and mount rights): "
                                    + (r.stderr.strip() or f"mount exited with {r.returncode}"))
        self.fueller = os.path.join(self.ordner, "fueller")

    def fuelle(self):
        """Writes a file until the disk is full, down to the last block."""
        with open(self.fueller, "ab", buffering=0) as f:
            for stueck in (1 << 20, 4096, 1):
                while True:
                    try:
                        f.write(b"\0" * stueck)
                    except OSError as e:
                        if e.errno != errno.ENOSPC:
                            raise
                        break

    def leere(self):
        os.remove(self.fueller)

    def aus(self):
        subprocess.run(["umount", self.ordner], check=False)
        os.rmdir(self.ordner)


class Zustellung(unittest.TestCase):
    def setUp(self):
        self.daten = hilfe.neuer_ordner()
        self.dienst = hilfe.Dienst()

    def tearDown(self):
        self.dienst.ende()
        hilfe.aufraeumen(self.daten)

    def pruefe_archiv(self, daten, erwartet, bruecke=None):
        """Exactly the expected ids, integrity ok, every chat's time is its newest message's."""
        with contextlib.closing(sqlite3.connect(os.path.join(daten, "nachrichten.db"))) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            ids = [r[0] for r in db.execute("SELECT id FROM nachrichten")]
            self.assertEqual(len(ids), len(set(ids)))
            self.assertEqual(set(ids), {b["nachrichtId"] for b in erwartet})
            falsch = db.execute("SELECT jid, letzte, (SELECT MAX(zeit) FROM nachrichten n WHERE n.chat = c.jid) "
                                "FROM chats c WHERE letzte IS NOT (SELECT MAX(zeit) FROM nachrichten n "
                                "WHERE n.chat = c.jid)").fetchall()
            self.assertEqual(falsch, [])
            zahlen = (db.execute("SELECT COUNT(*) FROM chats").fetchone()[0], len(ids))
        if bruecke is not None:
            zustand = bruecke.json("GET", "/status")
            self.assertEqual((zustand["chats"], zustand["nachrichten"]), zahlen)

    def test_sigkill_in_a_storm_then_restart_loses_nothing(self):
        bruecke = hilfe.Bruecke(self.daten, self.dienst)
        hilfe.verknuepfe(self.dienst, bruecke)
        storm = nachrichten(12000)
        # The storm is handed over while the archive is watched, so the kill comes while most
        # of it is still on its way (handing it over first let a fast intake finish it).
        sender = threading.Thread(target=sturm, args=(self.dienst, storm))
        sender.start()
        try:
            gesehen = bruecke.warte_auf(lambda z: z["nachrichten"] >= 500, frist=60)["nachrichten"]
            bruecke.proc.send_signal(signal.SIGKILL)
            bruecke.proc.wait(timeout=10)
        finally:
            sender.join()
        self.assertLess(gesehen, len(storm), "the storm was archived before the kill; make it larger")
        self.assertGreater(self.dienst("zustellung")["ausstehend"], 0)

        neu = hilfe.Bruecke(self.daten, self.dienst)
        try:
            neu.warte_auf(lambda z: z["status"] == "verbunden")
            warte_zugestellt(self.dienst)
            self.pruefe_archiv(self.daten, storm, neu)
        finally:
            self.assertEqual(neu.beende(), 0)

    def test_sigkill_during_a_history_import_then_restart_completes_it(self):
        bruecke = hilfe.Bruecke(self.daten, self.dienst)
        hilfe.verknuepfe(self.dienst, bruecke)
        jetzt = int(time.time()) - 86400
        gesamt, gespraeche = 20000, 20
        self.dienst("verlauf", payload={"conversations": [
            {"id": f"49170{g:08d}@s.whatsapp.net", "name": f"Kontakt {g}", "messages": [
                {"message": {"key": {"remoteJid": f"49170{g:08d}@s.whatsapp.net", "id": f"H{g}-{i}"},
                             "message": {"conversation": f"Nachricht {i}"}, "messageTimestamp": str(jetzt + i)}}
                for i in range(gesamt // gespraeche)]}
            for g in range(gespraeche)]})
        gesehen = bruecke.warte_auf(lambda z: z["nachrichten"] >= 200, frist=60)["nachrichten"]
        bruecke.proc.send_signal(signal.SIGKILL)
        bruecke.proc.wait(timeout=10)
        self.assertLess(gesehen, gesamt, "the import finished before the kill; make the payload larger")

        neu = hilfe.Bruecke(self.daten, self.dienst)
        try:
            warte_zugestellt(self.dienst)
            zustand = neu.json("GET", "/status")
            self.assertEqual((zustand["chats"], zustand["nachrichten"]), (gespraeche, gesamt))
            with contextlib.closing(sqlite3.connect(os.path.join(self.daten, "nachrichten.db"))) as db:
                self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
                namen = {r[0] for r in db.execute("SELECT name FROM chats")}
            self.assertEqual(namen, {f"Kontakt {g}" for g in range(gespraeche)})
        finally:
            self.assertEqual(neu.beende(), 0)

    def test_items_delivered_over_and_over_are_stored_once(self):
        bruecke = hilfe.Bruecke(self.daten, self.dienst)
        try:
            hilfe.verknuepfe(self.dienst, bruecke)
            # Every item still unacknowledged after 10 ms goes out again.
            self.dienst("zustellung", wiederholung=10)
            storm = nachrichten(2000 // hilfe.langsam())
            sturm(self.dienst, storm)
            warte_zugestellt(self.dienst)
            # Then the same messages once more, as after a lost acknowledgement.
            sturm(self.dienst, storm[:500])
            warte_zugestellt(self.dienst)
            self.pruefe_archiv(self.daten, storm, bruecke)
        finally:
            self.assertEqual(bruecke.beende(), 0)

    def test_a_full_disk_delays_messages_and_loses_none(self):
        # Room enough once the filler is gone: the archive's file, its journal and the search
        # index all grow with the storm, and a disk still short of space only delays it more.
        platte = Tmpfs("32m")
        try:
            daten = os.path.join(platte.ordner, "daten")
            bruecke = hilfe.Bruecke(daten, self.dienst)
            fehler = Fehlerzeilen(bruecke)
            try:
                hilfe.verknuepfe(self.dienst, bruecke)
                self.dienst("zustellung", wiederholung=300)
                platte.fuelle()
                # About 1.2 MB of text: far more than the archive's journal can hold on a full disk.
                storm = nachrichten(300, text="x" * 4000)
                sturm(self.dienst, storm)
                ende = time.monotonic() + 20 * hilfe.langsam()
                while not fehler.archiv() and time.monotonic() < ende:
                    time.sleep(0.05)
                self.assertTrue(fehler.archiv(), "no write failed on the full disk")
                time.sleep(1.0)  # several rounds of redelivery while the disk stays full
                self.assertLess(bruecke.json("GET", "/status")["nachrichten"], len(storm))
                self.assertGreater(self.dienst("zustellung")["ausstehend"], 0)

                platte.leere()
                warte_zugestellt(self.dienst)
                self.pruefe_archiv(daten, storm, bruecke)
                # One line for the run of failures, not one per message (a write that slips
                # into space freed by a rolled-back one may split the run).
                self.assertLessEqual(len(fehler.archiv()), 3, fehler.archiv())
                self.assertIn("database or disk is full", fehler.archiv()[0])
            finally:
                self.assertEqual(bruecke.beende(), 0)
        finally:
            platte.aus()

    def test_start_on_a_full_disk_says_so(self):
        platte = Tmpfs("1m")
        try:
            daten = os.path.join(platte.ordner, "daten")
            os.mkdir(daten, 0o700)
            platte.fuelle()
            umgebung = dict(os.environ, ORVEL_WA_TOKEN="0123456789abcdef" * 2,
                            WA_DIENST=f"127.0.0.1:{self.dienst.port}")
            lauf = subprocess.run([os.path.join(hilfe.BIN, "talsteg"), "--daten", daten], env=umgebung,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30 * hilfe.langsam())
            self.assertEqual(lauf.returncode, 1)
            self.assertEqual(lauf.stdout, b"")
            self.assertEqual(lauf.stderr.decode(), VOLL + "\n")

            # With room again the same folder starts.
            platte.leere()
            bruecke = hilfe.Bruecke(daten, self.dienst)
            self.assertEqual(bruecke.beende(), 0)
        finally:
            platte.aus()


if __name__ == "__main__":
    unittest.main(verbosity=2)
