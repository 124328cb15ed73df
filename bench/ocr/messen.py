#!/usr/bin/python3
"""Benchmark of `ocr` against the command-line pipeline `pdftoppm -r 300 -gray` followed by
`tesseract` per page, in the same run: pages per second, peak memory (largest resident set of
any process involved) and character error rate against the known text, on a 10-page A4
document; and `ocr` on a 40-page document to show that its peak memory does not grow with the
page count. Needs python3-reportlab, poppler-utils and tesseract-ocr (scripts/install-deps).

    bench/ocr/messen.py [path/to/ocr]        (default: build/bin/ocr of this checkout)
"""
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

WURZEL = Path(__file__).resolve().parents[2]
WOERTER = (
    "Rechnung Betrag Lieferung Prüfung Überweisung Kunde Auftrag Vertrag Größe Straße März Bestätigung "
    "Änderung Frist Konto Zahlung Rückfrage Verfügung Termin Angebot Mitarbeiter Übersicht Schlüssel "
    "the order invoice delivery contract customer payment office review application quickly river "
    "brown fox lazy dog signed month week report number account balance meeting schedule thanks "
    "und oder mit für von bei nach über unter zwischen wird wurde werden ist sind war and with for "
    "from after before between will was were is are 2024 15. 1.234,56 Euro 42 % Nr. 7 (Kopie)"
).split()


def seitentexte(anzahl, zeilen=34):
    zufall = random.Random(1234)
    seiten = []
    for _ in range(anzahl):
        seite = []
        for _ in range(zeilen):
            zeile = []
            while sum(len(w) + 1 for w in zeile) < 75:
                zeile.append(zufall.choice(WOERTER))
            seite.append(" ".join(zeile))
        seiten.append(seite)
    return seiten


def schreibe_pdf(pfad, seiten):
    c = canvas.Canvas(str(pfad), pagesize=A4)
    for seite in seiten:
        c.setFont("Helvetica", 11)
        y = A4[1] - 70
        for zeile in seite:
            c.drawString(60, y, zeile)
            y -= 20
        c.showPage()
    c.save()


def abstand(a, b):
    """Levenshtein distance, bit-parallel (Myers/Hyyrö) with Python's big integers."""
    if not a:
        return len(b)
    muster = {}
    for i, zeichen in enumerate(a):
        muster[zeichen] = muster.get(zeichen, 0) | (1 << i)
    maske = (1 << len(a)) - 1
    oben = 1 << (len(a) - 1)
    pv, mv, wert = maske, 0, len(a)
    for zeichen in b:
        eq = muster.get(zeichen, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & maske)
        mh = pv & xh
        if ph & oben:
            wert += 1
        elif mh & oben:
            wert -= 1
        ph = ((ph << 1) | 1) & maske
        mh = (mh << 1) & maske
        pv = mh | (~(xv | ph) & maske)
        mv = ph & xv
    return wert


def normal(text):
    return " ".join(text.split())


def fehlerquote(erkannt, seiten):
    fehler = sum(abstand(normal(e), normal("\n".join(s))) for e, s in zip(erkannt, seiten))
    return fehler / sum(len(normal("\n".join(s))) for s in seiten)


def lauf(befehl, umgebung=None, ausgabe=subprocess.PIPE):
    """Runs one command; returns (stdout, seconds, peak resident set in MiB)."""
    start = time.monotonic()
    prozess = subprocess.Popen(befehl, stdout=ausgabe, stderr=subprocess.DEVNULL, env=umgebung)
    aus = prozess.stdout.read() if ausgabe == subprocess.PIPE else b""
    _, status, nutzung = os.wait4(prozess.pid, 0)
    prozess.returncode = os.waitstatus_to_exitcode(status)
    if prozess.returncode != 0:
        raise RuntimeError(f"{befehl[0]} endete mit {prozess.returncode}")
    return aus, time.monotonic() - start, nutzung.ru_maxrss / 1024


def miss_ocr(programm, pdf, anzahl):
    import json
    aus, sekunden, spitze = lauf([str(programm), str(pdf), ",".join(str(n) for n in range(1, anzahl + 1))])
    zeilen = [json.loads(z) for z in aus.decode().splitlines()]
    assert [z["seite"] for z in zeilen] == list(range(1, anzahl + 1)), zeilen
    return [z["text"] for z in zeilen], sekunden, spitze


def miss_kette(pdf, anzahl, ordner, threads):
    umgebung = dict(os.environ)
    if threads:
        umgebung["OMP_THREAD_LIMIT"] = str(threads)
    else:
        umgebung.pop("OMP_THREAD_LIMIT", None)
    praefix = ordner / f"seite{threads}"
    _, sekunden, spitze = lauf(["pdftoppm", "-r", "300", "-gray", str(pdf), str(praefix)], umgebung)
    bilder = sorted(ordner.glob(f"seite{threads}-*.pgm"))
    assert len(bilder) == anzahl, bilder
    texte = []
    for bild in bilder:
        aus, s, m = lauf(["tesseract", str(bild), "stdout", "-l", "deu+eng"], umgebung)
        texte.append(aus.decode())
        sekunden += s
        spitze = max(spitze, m)
        bild.unlink()
    return texte, sekunden, spitze


def main():
    programm = Path(sys.argv[1]) if len(sys.argv) > 1 else WURZEL / "build/bin/ocr"
    with tempfile.TemporaryDirectory(prefix="ocr-bench-") as tmp:
        ordner = Path(tmp)
        seiten10 = seitentexte(10)
        schreibe_pdf(ordner / "zehn.pdf", seiten10)
        schreibe_pdf(ordner / "vierzig.pdf", seiten10 * 4)
        print(f"Kerne: {os.cpu_count()}, Last vorher: {os.getloadavg()[0]:.1f}", flush=True)

        ergebnisse = {}

        def melde(name, seiten, texte, sekunden, spitze):
            ergebnisse[name] = (seiten / sekunden, spitze, fehlerquote(texte, (seiten10 * 4)[:seiten]))
            tempo, _, quote = ergebnisse[name]
            print(f"{name}: {tempo:.3f} Seiten/s, {spitze:.1f} MiB, Fehlerquote {quote:.3%}", flush=True)

        melde("ocr, 10 Seiten", 10, *miss_ocr(programm, ordner / "zehn.pdf", 10))
        melde("pdftoppm + tesseract, OMP_THREAD_LIMIT=1", 10, *miss_kette(ordner / "zehn.pdf", 10, ordner, 1))
        melde("pdftoppm + tesseract, Vorgabe-Threads", 10, *miss_kette(ordner / "zehn.pdf", 10, ordner, 0))
        melde("ocr, 40 Seiten", 40, *miss_ocr(programm, ordner / "vierzig.pdf", 40))

        print(f"\n{'Lauf':45} {'Seiten/s':>9} {'Spitze MiB':>11} {'Fehlerquote':>12}")
        for name, (tempo, spitze, quote) in ergebnisse.items():
            print(f"{name:45} {tempo:9.3f} {spitze:11.1f} {quote:11.3%}")
        ocr10 = ergebnisse["ocr, 10 Seiten"]
        eins = ergebnisse["pdftoppm + tesseract, OMP_THREAD_LIMIT=1"]
        vorgabe = ergebnisse["pdftoppm + tesseract, Vorgabe-Threads"]
        ocr40 = ergebnisse["ocr, 40 Seiten"]
        print(f"\nocr / Kette mit einem Thread:   {ocr10[0] / eins[0]:.2f}x (Ziel >= 1.8x)")
        print(f"ocr / Kette mit Vorgabe-Threads: {ocr10[0] / vorgabe[0]:.2f}x (Ziel >= 6x)")
        print(f"Spitze 40 / 10 Seiten:           {ocr40[1] / ocr10[1]:.2f} (Ziel: kein Wachstum)")
        print(f"Last nachher: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
