"""Shared pieces of the end-to-end tests: wa-dienst and talsteg as processes, an HTTP client
that shows status, headers and body, and a checker for the replies against the API document."""

import http.client
import json
import os
import secrets
import shutil
import subprocess
import tempfile
import time

WURZEL = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("E2E_BIN", os.path.join(WURZEL, "build", "bin"))
SANITIZER = os.environ.get("E2E_SANITIZE", "")
NUMMER = "4915112345678"
SELBST = NUMMER + "@s.whatsapp.net"


def langsam(faktor=5):
    """How much slower the programs run in this build (sanitizers slow them down)."""
    return faktor if SANITIZER else 1


class Dienst:
    """wa-dienst driven through its standard input."""

    def __init__(self):
        self.proc = subprocess.Popen([os.path.join(BIN, "wa-dienst")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        bereit = json.loads(self.proc.stdout.readline())
        assert bereit["bereit"] is True
        self.port, self.medien_port = bereit["port"], bereit["medienPort"]

    def roh(self, befehl, **felder):
        self.proc.stdin.write(json.dumps({"befehl": befehl, **felder}) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def __call__(self, befehl, **felder):
        antwort = self.roh(befehl, **felder)
        if not antwort.get("ok"):
            raise AssertionError(f"wa-dienst {befehl}: {antwort}")
        return antwort

    def ende(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=20)


class Antwort:
    def __init__(self, status, koepfe, koerper):
        self.status, self.koepfe, self.koerper = status, koepfe, koerper

    def json(self):
        return json.loads(self.koerper)


class Bruecke:
    """talsteg on a data folder, with a fresh token."""

    def __init__(self, daten, dienst, token=None):
        self.daten = daten
        self.token = token or secrets.token_hex(20)
        umgebung = dict(os.environ, ORVEL_WA_TOKEN=self.token, WA_DIENST=f"127.0.0.1:{dienst.port}")
        self.proc = subprocess.Popen([os.path.join(BIN, "talsteg"), "--daten", daten], env=umgebung,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.bereit_zeile = self.proc.stdout.readline()
        self.bereit = json.loads(self.bereit_zeile)
        self.port = self.bereit["port"]

    def anfrage(self, methode, pfad, koerper=None, koepfe=None):
        verbindung = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60 * langsam())
        try:
            alle = {"Authorization": "Bearer " + self.token}
            daten = None
            if koerper is not None:
                daten = koerper if isinstance(koerper, bytes) else json.dumps(koerper).encode()
                alle["Content-Type"] = "application/json"
            alle.update(koepfe or {})
            verbindung.request(methode, pfad, body=daten, headers=alle)
            antwort = verbindung.getresponse()
            return Antwort(antwort.status, dict(antwort.getheaders()), antwort.read())
        finally:
            verbindung.close()

    def json(self, methode, pfad, koerper=None):
        return self.anfrage(methode, pfad, koerper).json()

    def warte_auf(self, pruefe, frist=20):
        ende = time.monotonic() + frist * langsam()
        zustand = None
        while time.monotonic() < ende:
            zustand = self.json("GET", "/status")
            if pruefe(zustand):
                return zustand
            time.sleep(0.05)
        raise AssertionError(f"Zustand kam nicht: {zustand}")

    def beende(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
        return self.proc.wait(timeout=20 * langsam())


def neuer_ordner():
    return tempfile.mkdtemp(prefix="e2e-")


def verknuepfe(dienst, bruecke):
    """Links the simulated phone through the QR flow and waits for "verbunden"."""
    dienst("konto", nummer=NUMMER, name="Alex", lid="99887766554433")
    assert bruecke.anfrage("POST", "/anmelden").status == 200
    bruecke.warte_auf(lambda z: z["status"] == "qr")
    dienst("scannen")
    return bruecke.warte_auf(lambda z: z["status"] == "verbunden")


def aufraeumen(*ordner):
    for o in ordner:
        shutil.rmtree(o, ignore_errors=True)


# --- replies against the API document ------------------------------------------------------

def lade_api():
    import yaml
    with open(os.path.join(WURZEL, "docs", "talsteg-api.yaml")) as f:
        return yaml.safe_load(f)


def pruefe_schema(api, schema, wert, ort="$"):
    """A checker for the part of JSON Schema the API document uses."""
    if "$ref" in schema:
        teile = schema["$ref"].lstrip("#/").split("/")
        ziel = api
        for teil in teile:
            ziel = ziel[teil]
        return pruefe_schema(api, ziel, wert, ort)
    typ = schema.get("type")
    arten = {"object": dict, "array": list, "string": str, "boolean": bool}
    if typ == "integer":
        assert isinstance(wert, int) and not isinstance(wert, bool), f"{ort}: keine Ganzzahl: {wert!r}"
    elif typ in arten:
        assert isinstance(wert, arten[typ]), f"{ort}: kein {typ}: {wert!r}"
    if "enum" in schema:
        assert wert in schema["enum"], f"{ort}: {wert!r} nicht in {schema['enum']}"
    if typ == "object":
        for name in schema.get("required", []):
            assert name in wert, f"{ort}: {name} fehlt"
        eigenschaften = schema.get("properties", {})
        if schema.get("additionalProperties") is False:
            fremd = set(wert) - set(eigenschaften)
            assert not fremd, f"{ort}: unbekannte Schlüssel {fremd}"
        for name, inhalt in wert.items():
            if name in eigenschaften:
                pruefe_schema(api, eigenschaften[name], inhalt, f"{ort}.{name}")
    if typ == "array":
        for i, element in enumerate(wert):
            pruefe_schema(api, schema["items"], element, f"{ort}[{i}]")


def pruefe_antwort(api, methode, pfad, antwort):
    """The reply matches the document: status listed, JSON headers, newline, body schema."""
    weg = api["paths"][pfad.split("?")[0]][methode.lower()]
    eintrag = weg["responses"].get(str(antwort.status))
    assert eintrag is not None, f"{methode} {pfad}: Status {antwort.status} nicht dokumentiert"
    if "$ref" in eintrag:
        eintrag = api["components"]["responses"][eintrag["$ref"].split("/")[-1]]
    assert antwort.koepfe.get("Content-Type") == "application/json; charset=utf-8"
    assert antwort.koepfe.get("Cache-Control") == "no-store"
    assert antwort.koerper.endswith(b"\n") and antwort.koerper.count(b"\n") == 1
    pruefe_schema(api, eintrag["content"]["application/json"]["schema"], antwort.json())
