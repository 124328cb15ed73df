#!/usr/bin/env python3
"""The suite at work: links a simulated phone to talsteg, lets messages, a history, a voice
note and a self-chat note arrive, reads them back through the API, answers the note, fetches
the voice note, erases the account; then runs ocr on a sample PDF and, where Xvfb is present,
auge against a GTK program. Every step prints one line."""

import base64
import json
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

WURZEL = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("VORFUEHRUNG_BIN") or os.path.join(WURZEL, "build", "bin")
PROBE = os.path.join(WURZEL, "scripts", "vorfuehrung")


def schritt(text):
    print(f"• {text}", flush=True)


def kurz(wert, grenze=110):
    text = json.dumps(wert, ensure_ascii=False)
    return text if len(text) <= grenze else text[: grenze - 1] + "…"


class Dienst:
    """wa-dienst: WhatsApp's servers and the user's phone, driven through its stdin."""

    def __init__(self):
        self.proc = subprocess.Popen([os.path.join(BIN, "wa-dienst")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        bereit = json.loads(self.proc.stdout.readline())
        self.port, self.medien_port = bereit["port"], bereit["medienPort"]

    def __call__(self, befehl, **felder):
        self.proc.stdin.write(json.dumps({"befehl": befehl, **felder}) + "\n")
        self.proc.stdin.flush()
        antwort = json.loads(self.proc.stdout.readline())
        if not antwort.get("ok"):
            raise RuntimeError(f"wa-dienst {befehl}: {antwort}")
        return antwort

    def ende(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class Bruecke:
    """talsteg with a fresh token in a temporary data folder."""

    def __init__(self, daten, dienst):
        self.token = secrets.token_hex(24)
        umgebung = dict(os.environ, ORVEL_WA_TOKEN=self.token, WA_DIENST=f"127.0.0.1:{dienst.port}")
        self.proc = subprocess.Popen([os.path.join(BIN, "talsteg"), "--daten", daten], env=umgebung,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.bereit = json.loads(self.proc.stdout.readline())
        self.adresse = f"http://127.0.0.1:{self.bereit['port']}"

    def anfrage(self, methode, pfad, koerper=None):
        daten = None if koerper is None else json.dumps(koerper).encode()
        req = urllib.request.Request(self.adresse + pfad, data=daten, method=methode)
        req.add_header("Authorization", "Bearer " + self.token)
        if daten is not None:
            req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=30) as antwort:
                return json.loads(antwort.read())
        except urllib.error.HTTPError as fehler:
            return json.loads(fehler.read())

    def warte_auf(self, status, frist=20):
        ende = time.monotonic() + frist
        while time.monotonic() < ende:
            zustand = self.anfrage("GET", "/status")
            if zustand["status"] == status:
                return zustand
            time.sleep(0.1)
        raise RuntimeError(f"Status {status} kam nicht: {zustand}")


def png_pixel(daten):
    """Rows of grey values of a PNG (8-bit or 1-bit grey, any filter); enough for the QR image."""
    assert daten[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(daten):
        laenge, art = struct.unpack(">I4s", daten[pos:pos + 8])
        inhalt = daten[pos + 8:pos + 8 + laenge]
        if art == b"IHDR":
            breite, hoehe, tiefe = struct.unpack(">IIB", inhalt[:9])
        elif art == b"IDAT":
            idat += inhalt
        pos += 12 + laenge
    roh = zlib.decompress(idat)
    zeilenbytes = (breite * tiefe + 7) // 8
    bpp = max(1, tiefe // 8)
    zeilen, vorher = [], bytearray(zeilenbytes)
    for y in range(hoehe):
        filt = roh[y * (zeilenbytes + 1)]
        zeile = bytearray(roh[y * (zeilenbytes + 1) + 1:(y + 1) * (zeilenbytes + 1)])
        for i in range(zeilenbytes):
            a = zeile[i - bpp] if i >= bpp else 0
            b = vorher[i]
            c = vorher[i - bpp] if i >= bpp else 0
            if filt == 1:
                zeile[i] = (zeile[i] + a) & 0xFF
            elif filt == 2:
                zeile[i] = (zeile[i] + b) & 0xFF
            elif filt == 3:
                zeile[i] = (zeile[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                zeile[i] = (zeile[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        vorher = zeile
        if tiefe == 1:
            zeilen.append([255 if zeile[x // 8] >> (7 - x % 8) & 1 else 0 for x in range(breite)])
        else:
            zeilen.append(list(zeile[:breite]))
    return zeilen


def zeige_qr(data_url, modul=8):
    """Prints the QR image of the status in the terminal, two modules per character cell."""
    pixel = png_pixel(base64.b64decode(data_url.split(",", 1)[1]))
    module = [[pixel[y][x] < 128 for x in range(modul // 2, len(pixel[0]), modul)]
              for y in range(modul // 2, len(pixel), modul)]
    for y in range(0, len(module), 2):
        oben, unten = module[y], module[y + 1] if y + 1 < len(module) else [False] * len(module[y])
        print("  " + "".join(" " if not o and not u else "▀" if o and not u else "▄" if u and not o else "█"
                             for o, u in zip(oben, unten)))


def bruecke_vorfuehren():
    daten = tempfile.mkdtemp(prefix="talsteg-")
    dienst = Dienst()
    schritt(f"wa-dienst läuft auf Port {dienst.port}, Medien auf {dienst.medien_port}")
    dienst("konto", nummer="4915112345678", name="Alex", lid="99887766554433")
    dienst("kontakt", jid="4917011111111@s.whatsapp.net", vollerName="Bea Berger")
    dienst("qrTakt", erste=60000, weitere=20000, anzahl=3)
    bruecke = Bruecke(daten, dienst)
    schritt(f"talsteg bereit: {kurz(bruecke.bereit)}; Daten in {daten}")
    schritt(f"Status vor der Anmeldung: {kurz(bruecke.anfrage('GET', '/status'))}")
    bruecke.anfrage("POST", "/anmelden")
    zustand = bruecke.warte_auf("qr")
    schritt(f"QR-Code zum Scannen (gültig bis {zustand['qrBis']}):")
    zeige_qr(zustand["qrBild"])
    dienst("scannen")
    zustand = bruecke.warte_auf("verbunden")
    schritt(f"Das Handy hat gescannt: {kurz(zustand)}")

    jetzt = int(time.time() * 1000)
    bea = "4917011111111@s.whatsapp.net"
    dienst("nachricht", chat=bea, absender=bea, nachrichtId="A1", pushName="Bea", zeit=jetzt - 60000,
           inhalt={"conversation": "Hallo! Kommst du heute Abend?"})
    dienst("nachricht", chat=bea, absender="4915112345678:0@s.whatsapp.net", vonMir=True, nachrichtId="A2",
           zeit=jetzt - 50000, inhalt={"conversation": "Ja, gegen acht."})
    schritt("Bea schreibt, das Handy antwortet: zwei Nachrichten angekommen")
    dienst("verlauf", payload={"conversations": [{"id": "120363000000000001@g.us", "name": "Wandergruppe",
           "messages": [{"message": {"key": {"remoteJid": "120363000000000001@g.us", "id": "V1",
                                               "participant": "4917022222222@s.whatsapp.net"},
                                       "message": {"conversation": "Treffpunkt Sonntag 9 Uhr am Bahnhof"},
                                       "messageTimestamp": str(jetzt // 1000 - 86400), "pushName": "Chris"}}]}]})
    schritt("Das Handy schickt den Verlauf der Wandergruppe")
    with open(os.path.join(PROBE, "sprachnachricht.ogg"), "rb") as f:
        audio = dienst("audio", daten=base64.b64encode(f.read()).decode(), mimetype="audio/ogg; codecs=opus",
                       sekunden=2, ptt=True)["audioMessage"]
    dienst("nachricht", chat=bea, absender=bea, nachrichtId="A3", pushName="Bea", zeit=jetzt - 40000,
           inhalt={"audioMessage": audio})
    schritt("Bea schickt eine Sprachnachricht")
    selbst = "4915112345678@s.whatsapp.net"
    dienst("nachricht", chat=selbst, absender="4915112345678:0@s.whatsapp.net", vonMir=True, nachrichtId="N1",
           zeit=jetzt - 30000, inhalt={"conversation": "Notiz: Blumen für Bea kaufen"})
    schritt("Der Nutzer schreibt sich selbst eine Notiz")
    time.sleep(0.5)

    chats = bruecke.anfrage("GET", "/chats")["chats"]
    schritt(f"GET /chats: {len(chats)} Chats: " + ", ".join(f"{c['name'] or c['jid']} ({c['vorschau'][:24]})" for c in chats))
    nachrichten = bruecke.anfrage("GET", f"/nachrichten?chat={bea}")["nachrichten"]
    schritt("GET /nachrichten mit Bea: " + " | ".join(f"{n['absenderName'] or 'ich'}: {n['text'] or n['art']}" for n in nachrichten))
    treffer = bruecke.anfrage("GET", "/suche?q=bahnhof")["nachrichten"]
    schritt(f"GET /suche?q=bahnhof: {kurz([n['text'] for n in treffer])}")
    notizen = bruecke.anfrage("GET", "/selbst?nach=0")
    schritt(f"GET /selbst: {kurz(notizen)}")
    antwort = bruecke.anfrage("POST", "/selbst/senden", {"text": "Erledigt, ich erinnere dich um 17 Uhr."})
    schritt(f"POST /selbst/senden beantwortet die Notiz: {kurz(antwort)}")
    gesendet = bruecke.anfrage("POST", "/senden", {"chat": bea, "text": "Bis später!"})
    schritt(f"POST /senden an Bea: {kurz(gesendet)}")
    schritt(f"Beim Dienst angekommen: {kurz([n['inhalt'] for n in dienst('gesendet')['nachrichten']])}")
    datei = bruecke.anfrage("POST", "/medien", {"chat": bea, "id": "A3"})
    schritt(f"POST /medien holt die Sprachnachricht: {kurz(datei)}")
    if shutil.which("file") and "datei" in datei:
        art = subprocess.run(["file", "-b", datei["datei"]], capture_output=True, text=True).stdout.strip()
        schritt(f"Die Datei ist: {art}")
    schritt(f"Status: {kurz(bruecke.anfrage('GET', '/status'))}")
    schritt(f"POST /abmelden: {kurz(bruecke.anfrage('POST', '/abmelden'))}")
    code = bruecke.proc.wait(timeout=10)
    schritt(f"talsteg hat sich beendet mit Code {code}; im Datenordner bleibt: {sorted(os.listdir(daten))}")
    dienst.ende()
    shutil.rmtree(daten, ignore_errors=True)


def ocr_vorfuehren():
    pdf = os.path.join(PROBE, "probe.pdf")
    schritt(f"ocr liest Seite 1 von {os.path.relpath(pdf, WURZEL)}:")
    ergebnis = subprocess.run([os.path.join(BIN, "ocr"), pdf, "1"], capture_output=True, text=True, timeout=120)
    for zeile in ergebnis.stdout.splitlines():
        seite = json.loads(zeile)
        print("  " + json.dumps(seite, ensure_ascii=False)[:300])


def auge_vorfuehren():
    if not shutil.which("Xvfb") or not shutil.which("gtk3-widget-factory"):
        schritt("Kein Xvfb: auge wird übersprungen")
        return
    # A display number of its own: Xvfb picks a free one and tells it through a pipe.
    lesen, schreiben = os.pipe()
    prozesse = [subprocess.Popen(["Xvfb", "-displayfd", str(schreiben), "-screen", "0", "1280x900x24",
                                  "-nolisten", "tcp"], pass_fds=[schreiben],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    os.close(schreiben)
    nummer = b""
    while not nummer.endswith(b"\n"):
        stueck = os.read(lesen, 16)
        if not stueck:
            break
        nummer += stueck
    os.close(lesen)
    anzeige = ":" + nummer.decode().strip()
    umgebung = dict(os.environ, DISPLAY=anzeige, GTK_A11Y="atspi", NO_AT_BRIDGE="0", GTK_USE_PORTAL="0")
    umgebung.pop("AT_SPI_BUS_ADDRESS", None)
    prozesse.append(subprocess.Popen(["openbox"], env=umgebung, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    try:
        starter = next((p for p in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
                        if os.path.exists(p)), "true")
        # A new desktop has the accessibility switch off. The switch lives in the user's
        # settings (dconf), where an earlier run may have left it on: it is turned off first.
        skript = ("gsettings set org.gnome.desktop.interface toolkit-accessibility false "
                  ">/dev/null 2>&1; "
                  f"{starter} --launch-immediately >/dev/null 2>&1 & sleep 1; "
                  "gtk3-widget-factory >/dev/null 2>&1 & sleep 3; "
                  f"{os.path.join(BIN, 'auge')} --eigen-pid 1 --tmp /tmp; kill %1 %2")
        auge = subprocess.Popen(["dbus-run-session", "--", "bash", "-c", skript], env=umgebung,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def frage(anfrage):
            auge.stdin.write(json.dumps(anfrage) + "\n")
            auge.stdin.flush()
            return json.loads(auge.stdout.readline())

        schritt(f"auge status: {kurz(frage({'befehl': 'status'}))}")
        # As the assistant does on first use: ask for the permission to read other programs.
        schritt(f"auge anfragen bedienung: {kurz(frage({'befehl': 'anfragen', 'recht': 'bedienung'}))}")
        # The GTK program may still be starting on a busy machine: its window is waited for.
        fenster, ende = [], time.monotonic() + 30
        while not fenster and time.monotonic() < ende:
            fenster = frage({"befehl": "fenster"})["fenster"]
            if not fenster:
                time.sleep(0.2)
        schritt(f"auge fenster: {kurz([(f['app'], f.get('titel', ''), f['pid']) for f in fenster])}")
        if fenster:
            foto = frage({"befehl": "foto", "fid": fenster[0]["fid"], "maxBreite": 800})
            if foto.get("ok"):
                ziel = os.path.join(tempfile.gettempdir(), "auge-vorfuehrung.jpg")
                with open(ziel, "wb") as f:
                    f.write(base64.b64decode(foto["data"]))
                schritt(f"auge foto: {foto['breite']}×{foto['hoehe']} Pixel nach {ziel}")
            else:
                schritt(f"auge foto: {foto}")
            # Its controls show on the accessibility bus a moment after its window.
            baum, ende = {}, time.monotonic() + 15
            while not baum.get("elemente") and time.monotonic() < ende:
                baum = frage({"befehl": "baum", "pid": fenster[0]["pid"], "max": 40})
                if not baum.get("ok"):
                    break
                if not baum.get("elemente"):
                    time.sleep(0.3)
            if not baum.get("ok"):
                schritt(f"auge baum: {baum}")
            schritt(f"auge baum: {len(baum.get('elemente', []))} Elemente, die ersten: "
                    + kurz([(e['rolle'], e['name']) for e in baum.get("elemente", [])[:6]], 300))
        auge.stdin.close()
        auge.wait(timeout=10)
    finally:
        for p in reversed(prozesse):
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)


def main():
    if sys.argv[1:] == ["auge"]:  # only auge's part
        auge_vorfuehren()
        return 0
    beginn = time.monotonic()
    bruecke_vorfuehren()
    ocr_vorfuehren()
    auge_vorfuehren()
    schritt(f"Fertig nach {time.monotonic() - beginn:.1f} s")


if __name__ == "__main__":
    sys.exit(main())
