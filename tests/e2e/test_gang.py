"""The whole bridge as the assistant meets it: link, receive, read, answer, fetch, erase.
Every reply is checked against docs/talsteg-api.yaml on the way."""

import base64
import hashlib
import os
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hilfe  # noqa: E402

BEA = "4917011111111@s.whatsapp.net"
GRUPPE = "120363000000000001@g.us"
AUDIO = os.path.join(hilfe.WURZEL, "scripts", "vorfuehrung", "sprachnachricht.ogg")


class Gang(unittest.TestCase):
    def setUp(self):
        self.api = hilfe.lade_api()
        self.daten = hilfe.neuer_ordner()
        self.dienst = hilfe.Dienst()
        self.bruecke = hilfe.Bruecke(self.daten, self.dienst)

    def tearDown(self):
        self.bruecke.beende()
        self.dienst.ende()
        hilfe.aufraeumen(self.daten)

    def frage(self, methode, pfad, koerper=None):
        antwort = self.bruecke.anfrage(methode, pfad, koerper)
        hilfe.pruefe_antwort(self.api, methode, pfad, antwort)
        return antwort

    def test_link_receive_read_answer_fetch_erase(self):
        self.assertEqual(self.bruecke.bereit_zeile,
                         f'{{"bereit":true,"port":{self.bruecke.port},"version":"1.1.1"}}\n'.encode())
        frisch = self.frage("GET", "/status")
        self.assertEqual(frisch.koerper, b'{"status":"abgemeldet","chats":0,"nachrichten":0,"version":"1.1.1"}\n')

        self.dienst("konto", nummer=hilfe.NUMMER, name="Alex", lid="99887766554433")
        self.dienst("kontakt", jid=BEA, vollerName="Bea Berger")
        self.frage("POST", "/anmelden")
        qr = self.bruecke.warte_auf(lambda z: z["status"] == "qr")
        self.assertTrue(qr["qrBild"].startswith("data:image/png;base64,"))
        self.assertGreater(qr["qrBis"], time.time() * 1000)
        self.dienst("scannen")
        verbunden = self.bruecke.warte_auf(lambda z: z["status"] == "verbunden")
        self.assertEqual((verbunden["name"], verbunden["nummer"]), ("Alex", hilfe.NUMMER))
        self.assertNotIn("qrBild", verbunden)

        jetzt = int(time.time() * 1000)
        self.dienst("nachricht", chat=BEA, absender=BEA.replace("@", ":3@"), nachrichtId="A1", pushName="Bea",
                    zeit=jetzt - 60000, inhalt={"conversation": "Kommst du <heute> & morgen?"})
        self.dienst("nachricht", chat=BEA, absender=hilfe.NUMMER + ":0@s.whatsapp.net", vonMir=True,
                    nachrichtId="A2", zeit=jetzt - 50000, inhalt={"conversation": "Ja, gegen acht."})
        self.dienst("verlauf", payload={"conversations": [{"id": GRUPPE, "name": "Wandergruppe", "messages": [
            {"message": {"key": {"remoteJid": GRUPPE, "id": "V1", "participant": "4917022222222@s.whatsapp.net"},
                         "message": {"conversation": "Treffpunkt 50% früher am Bahnhof"},
                         "messageTimestamp": str(jetzt // 1000 - 86400), "pushName": "Chris"}}]}]})
        with open(AUDIO, "rb") as f:
            ton = f.read()
        audio = self.dienst("audio", daten=base64.b64encode(ton).decode(), mimetype="audio/ogg; codecs=opus",
                            sekunden=2, ptt=True)["audioMessage"]
        self.dienst("nachricht", chat=BEA, absender=BEA, nachrichtId="A3", pushName="Bea", zeit=jetzt - 40000,
                    inhalt={"audioMessage": audio})
        self.dienst("nachricht", chat=hilfe.SELBST, absender=hilfe.NUMMER + ":0@s.whatsapp.net", vonMir=True,
                    nachrichtId="N1", zeit=jetzt - 30000, inhalt={"conversation": "Notiz: Blumen kaufen"})
        self.bruecke.warte_auf(lambda z: z["nachrichten"] == 5)

        chats = self.frage("GET", "/chats").json()["chats"]
        self.assertEqual([c["jid"] for c in chats], [hilfe.SELBST, BEA, GRUPPE])
        self.assertEqual(chats[1]["name"], "Bea Berger")
        self.assertEqual(chats[2]["name"], "Wandergruppe")
        seite = self.frage("GET", f"/nachrichten?chat={BEA}").json()["nachrichten"]
        self.assertEqual([n["id"] for n in seite], ["A1", "A2", "A3"])
        self.assertEqual([n["absender"] for n in seite], ["4917011111111", hilfe.NUMMER, "4917011111111"])
        self.assertEqual(seite[2]["art"], "sprachnachricht")
        roh = self.bruecke.anfrage("GET", f"/nachrichten?chat={BEA}&limit=1").koerper
        self.assertIn(b"\\u003c", self.bruecke.anfrage("GET", f"/nachrichten?chat={BEA}").koerper)
        self.assertIn(b'"id":"A3"', roh)
        aelter = self.frage("GET", f"/nachrichten?chat={BEA}&vor={seite[1]['zeit']}").json()["nachrichten"]
        self.assertEqual([n["id"] for n in aelter], ["A1"])
        treffer = self.frage("GET", "/suche?q=50%25").json()["nachrichten"]
        self.assertEqual([n["id"] for n in treffer], ["V1"])
        self.assertEqual(self.frage("GET", "/suche?q=a").status, 400)

        notizen = self.frage("GET", "/selbst").json()
        self.assertEqual([n["text"] for n in notizen["nachrichten"]], ["Notiz: Blumen kaufen"])
        self.assertEqual((notizen["letzte"], notizen["nummer"]), (1, hilfe.NUMMER))
        antwort = self.frage("POST", "/selbst/senden", {"text": "Erledigt."}).json()
        gesendet = self.frage("POST", "/senden", {"chat": BEA, "text": "Bis später!"}).json()
        beim_dienst = {n["id"]: n for n in self.dienst("gesendet")["nachrichten"]}
        self.assertEqual(beim_dienst[gesendet["id"]]["zeit"], gesendet["zeit"])
        self.assertEqual(beim_dienst[antwort["id"]]["chat"], hilfe.SELBST)
        time.sleep(0.3)  # an echo of the answer, if the service sent one, would have arrived
        self.assertEqual(self.frage("GET", "/selbst?nach=1").json()["nachrichten"], [])
        eigene = self.frage("GET", f"/nachrichten?chat={hilfe.SELBST}").json()["nachrichten"]
        self.assertEqual([n["text"] for n in eigene], ["Notiz: Blumen kaufen", "Erledigt."])

        datei = self.frage("POST", "/medien", {"chat": BEA, "id": "A3"}).json()
        self.assertEqual((datei["art"], datei["bytes"], datei["sekunden"]), ("sprachnachricht", len(ton), 2))
        self.assertTrue(datei["datei"].endswith(".ogg"))
        with open(datei["datei"], "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(ton).digest())
        self.assertEqual(stat.S_IMODE(os.stat(datei["datei"]).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(datei["datei"])).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(self.daten).st_mode), 0o700)
        for name in ("nachrichten.db", "sitzung.db", "bruecke.lock"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.daten, name)).st_mode), 0o600, name)

        erased = self.frage("POST", "/abmelden").json()
        self.assertEqual(erased, {"amHandyAbgemeldet": True, "ok": True})
        self.assertEqual(self.bruecke.proc.wait(timeout=10 * hilfe.langsam()), 3)
        self.assertEqual(sorted(os.listdir(self.daten)), ["bruecke.lock"])
        self.assertFalse(self.dienst("zustand")["angemeldet"])
        self.assertEqual(self.bruecke.proc.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
