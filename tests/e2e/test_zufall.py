"""Random input never crashes auge or ocr: every line gets one reply line (auge), every file an
answer from the documented set (ocr), and nothing reaches standard error."""

import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hilfe  # noqa: E402

BEFEHLE = ["status", "anfragen", "fenster", "foto", "baum", "aktion", "taste", "Status", "", "x"]
FELDER = ["befehl", "id", "pid", "fid", "max", "maxBreite", "recht", "art", "eid", "wert", "taste"]


def zufallswert(z, tiefe=0):
    wahl = z.randrange(9 if tiefe < 3 else 6)
    if wahl == 0:
        return None
    if wahl == 1:
        return z.choice([True, False])
    if wahl == 2:
        return z.choice([0, -1, 1, 2**31, -(2**63), 2**64, 7.5, 1e308, z.randrange(-10**6, 10**6)])
    if wahl == 3:
        return z.choice(["", "e1", "tab", "bildschirm", "druecken", "setzen", "12abc", "\u00e4" * z.randrange(600)])
    if wahl == 4:
        return z.choice(BEFEHLE)
    if wahl == 5:
        return str(z.randrange(-5, 10**9))
    if wahl == 6:
        return [zufallswert(z, tiefe + 1) for _ in range(z.randrange(3))]
    return {z.choice(FELDER): zufallswert(z, tiefe + 1) for _ in range(z.randrange(3))}


def zufallszeile(z):
    art = z.randrange(1000)
    if art < 700:
        anfrage = {k: zufallswert(z) for k in z.sample(FELDER, z.randrange(1, 5))}
        if z.random() < 0.8:
            anfrage["befehl"] = z.choice(BEFEHLE)
        return json.dumps(anfrage).encode()
    if art < 990:
        return bytes(z.randrange(256) for _ in range(z.randrange(40))).replace(b"\n", b" ")
    if art < 995:
        return z.choice([b"[", b'{"a":']) * z.randrange(1, 20000)
    return b'{"befehl":"status","id":"' + bytes([0xff, 0xfe, 0x00, 0xc3]) + b'"}'


class Zufall(unittest.TestCase):
    def test_auge_answers_every_random_line(self):
        zeilen = int(os.environ.get("E2E_AUGE_ZEILEN", str(1_000_000 // hilfe.langsam(10))))
        proc = subprocess.Popen([os.path.join(hilfe.BIN, "auge"), "--eigen-pid", "1"],
                                env=dict(os.environ, AUGE_PLATTFORM="test"),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def schreibe():
            z = random.Random(7)
            try:
                puffer = []
                for _ in range(zeilen):
                    puffer.append(zufallszeile(z) + b"\n")
                    if len(puffer) == 1000:
                        proc.stdin.write(b"".join(puffer))
                        puffer.clear()
                proc.stdin.write(b"".join(puffer))
                proc.stdin.close()
            except BrokenPipeError:
                pass

        schreiber = threading.Thread(target=schreibe)
        schreiber.start()
        antworten = 0
        for zeile in proc.stdout:
            antwort = json.loads(zeile)
            self.assertIsInstance(antwort["ok"], bool)
            antworten += 1
        schreiber.join()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(proc.stderr.read(), b"")
        self.assertEqual(antworten, zeilen)

    def test_ocr_answers_every_random_file(self):
        with open(os.path.join(hilfe.WURZEL, "scripts", "vorfuehrung", "probe.pdf"), "rb") as f:
            vorlage = f.read()
        z = random.Random(11)
        ordner = tempfile.mkdtemp(prefix="e2e-ocr-")
        try:
            for i in range(int(os.environ.get("E2E_OCR_DATEIEN", str(60 // hilfe.langsam(3))))):
                art = i % 4
                if art == 0:
                    daten = bytes(z.randrange(256) for _ in range(z.randrange(2000)))
                elif art == 1:
                    daten = vorlage[: z.randrange(len(vorlage))]
                else:
                    daten = bytearray(vorlage)
                    for _ in range(z.randrange(1, 20)):
                        daten[z.randrange(len(daten))] = z.randrange(256)
                    daten = bytes(daten)
                pfad = os.path.join(ordner, f"zufall{i}.pdf")
                with open(pfad, "wb") as f:
                    f.write(daten)
                seiten = z.choice(["1", "0,1,x", "-1,99999999999999999999", "1,1", " 1abc", ""])
                ergebnis = subprocess.run([os.path.join(hilfe.BIN, "ocr"), pfad, seiten, "en-US"],
                                          capture_output=True, timeout=300)
                self.assertIn(ergebnis.returncode, (0, 2), pfad)
                self.assertEqual(ergebnis.stderr, b"", pfad)
                for zeile in ergebnis.stdout.splitlines():
                    objekt = json.loads(zeile)
                    self.assertTrue("seite" in objekt or objekt.get("fehler") in ("pdf", "passwort", "aufruf"))
        finally:
            hilfe.aufraeumen(ordner)


if __name__ == "__main__":
    unittest.main(verbosity=2)
