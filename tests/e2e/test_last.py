"""Fifty clients at once, mixing reads, searches, sends and polls: no server error the API does
not name, and afterwards no thread or descriptor more than before."""

import collections
import http.client
import json
import os
import random
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hilfe  # noqa: E402

CLIENTS = 50
SEKUNDEN = float(os.environ.get("E2E_LAST_SEKUNDEN", "60"))


def zaehle(pid):
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


class Last(unittest.TestCase):
    def setUp(self):
        self.daten = hilfe.neuer_ordner()
        self.dienst = hilfe.Dienst()
        self.bruecke = hilfe.Bruecke(self.daten, self.dienst)

    def tearDown(self):
        self.bruecke.beende()
        self.dienst.ende()
        hilfe.aufraeumen(self.daten)

    def test_fifty_clients_mixing_every_route(self):
        hilfe.verknuepfe(self.dienst, self.bruecke)
        jetzt = int(time.time() * 1000)
        for i in range(200):
            chat = f"4917{i % 20:09d}@s.whatsapp.net"
            self.dienst("nachricht", chat=chat, absender=chat, nachrichtId=f"L{i}", zeit=jetzt - i * 1000,
                        inhalt={"conversation": f"Lastnachricht {i} über Äpfel"})
        self.bruecke.warte_auf(lambda z: z["nachrichten"] == 200)
        time.sleep(0.5)
        vorher = zaehle(self.bruecke.proc.pid)

        anfragen = [
            ("GET", "/status", None), ("GET", "/chats", None), ("GET", "/chats?suche=4917", None),
            ("GET", "/nachrichten?chat=4917000000003@s.whatsapp.net&limit=10", None),
            ("GET", "/suche?q=%C3%84pfel&limit=5", None), ("GET", "/selbst?nach=0", None),
            ("POST", "/senden", {"chat": "4917000000004@s.whatsapp.net", "text": "Antwort unter Last"}),
            ("POST", "/selbst/senden", {"text": "Notiz unter Last"}),
            ("GET", "/nachrichten?chat=", None), ("DELETE", "/status", None),
        ]
        ergebnisse = collections.Counter()
        fehler = []
        sperre = threading.Lock()
        ende = time.monotonic() + SEKUNDEN

        def client(nummer):
            zufall = random.Random(nummer)
            verbindung = http.client.HTTPConnection("127.0.0.1", self.bruecke.port, timeout=30 * hilfe.langsam())
            kopf = {"Authorization": "Bearer " + self.bruecke.token, "Content-Type": "application/json"}
            while time.monotonic() < ende:
                methode, pfad, koerper = zufall.choice(anfragen)
                try:
                    verbindung.request(methode, pfad, body=None if koerper is None else json.dumps(koerper),
                                       headers=kopf)
                    antwort = verbindung.getresponse()
                    inhalt = antwort.read()
                except (OSError, http.client.HTTPException) as e:
                    with sperre:
                        fehler.append(f"{methode} {pfad}: {e!r}")
                    verbindung.close()
                    verbindung = http.client.HTTPConnection("127.0.0.1", self.bruecke.port, timeout=30)
                    continue
                with sperre:
                    ergebnisse[(pfad.split("?")[0], antwort.status)] += 1
                    if antwort.status >= 500:
                        code = json.loads(inhalt).get("code")
                        if not (antwort.status == 502 and code == "senden"):
                            fehler.append(f"{methode} {pfad}: {antwort.status} {inhalt[:200]!r}")
            verbindung.close()

        faeden = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for f in faeden:
            f.start()
        for f in faeden:
            f.join()

        self.assertEqual(fehler, [])
        self.assertGreater(sum(ergebnisse.values()), CLIENTS)
        # Connection threads end once their clients have gone; give them a moment.
        frist = time.monotonic() + 10 * hilfe.langsam()
        while zaehle(self.bruecke.proc.pid) > vorher and time.monotonic() < frist:
            time.sleep(0.1)
        self.assertLessEqual(zaehle(self.bruecke.proc.pid), vorher)
        print(f"{sum(ergebnisse.values())} Anfragen in {SEKUNDEN:.0f} s: {dict(ergebnisse)}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
