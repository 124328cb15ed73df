#!/usr/bin/python3
"""Benchmark of `ocr` against the command-line pipeline `pdftoppm -r 300 -gray` followed by
`tesseract` per page, in the same run: pages per second, peak memory (largest resident set of
any process involved), processor seconds per page (user and system, all processes) and
character error rate against the known text, on a 10-page A4 document; and `ocr` on a 40-page
document to show that its peak memory does not grow with the page count. The three runs on
the 10-page document alternate over several rounds, and each ratio is the median of the ratios
within a round: the machine's speed drifts over minutes.
Needs python3-reportlab, poppler-utils and tesseract-ocr (scripts/install-deps).

    bench/ocr/messen.py [path/to/ocr [rounds]]   (default: build/bin/ocr of this checkout, 3 rounds)
"""
import os
import random
import statistics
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
    """Runs one command; returns (stdout, seconds, peak resident set in MiB, processor seconds)."""
    start = time.monotonic()
    prozess = subprocess.Popen(befehl, stdout=ausgabe, stderr=subprocess.DEVNULL, env=umgebung)
    aus = prozess.stdout.read() if ausgabe == subprocess.PIPE else b""
    _, status, nutzung = os.wait4(prozess.pid, 0)
    prozess.returncode = os.waitstatus_to_exitcode(status)
    if prozess.returncode != 0:
        raise RuntimeError(f"{befehl[0]} endete mit {prozess.returncode}")
    return aus, time.monotonic() - start, nutzung.ru_maxrss / 1024, nutzung.ru_utime + nutzung.ru_stime


def miss_ocr(programm, pdf, anzahl):
    import json
    aus, sekunden, spitze, cpu = lauf([str(programm), str(pdf), ",".join(str(n) for n in range(1, anzahl + 1))])
    zeilen = [json.loads(z) for z in aus.decode().splitlines()]
    assert [z["seite"] for z in zeilen] == list(range(1, anzahl + 1)), zeilen
    return [z["text"] for z in zeilen], sekunden, spitze, cpu


def miss_kette(pdf, anzahl, ordner, threads):
    umgebung = dict(os.environ)
    if threads:
        umgebung["OMP_THREAD_LIMIT"] = str(threads)
    else:
        umgebung.pop("OMP_THREAD_LIMIT", None)
    praefix = ordner / f"seite{threads}"
    _, sekunden, spitze, cpu = lauf(["pdftoppm", "-r", "300", "-gray", str(pdf), str(praefix)], umgebung)
    bilder = sorted(ordner.glob(f"seite{threads}-*.pgm"))
    assert len(bilder) == anzahl, bilder
    texte = []
    for bild in bilder:
        aus, s, m, c = lauf(["tesseract", str(bild), "stdout", "-l", "deu+eng"], umgebung)
        texte.append(aus.decode())
        sekunden += s
        spitze = max(spitze, m)
        cpu += c
        bild.unlink()
    return texte, sekunden, spitze, cpu


def main():
    programm = Path(sys.argv[1]) if len(sys.argv) > 1 else WURZEL / "build/bin/ocr"
    runden = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory(prefix="ocr-bench-") as tmp:
        ordner = Path(tmp)
        seiten10 = seitentexte(10)
        schreibe_pdf(ordner / "zehn.pdf", seiten10)
        schreibe_pdf(ordner / "vierzig.pdf", seiten10 * 4)
        print(f"Kerne: {os.cpu_count()}, Last vorher: {os.getloadavg()[0]:.1f}, Runden: {runden}", flush=True)

        # The machine's speed drifts over minutes, so the three runs on the 10-page document
        # alternate, in a rotating order, for several rounds; the ratios are taken within a
        # round and their median reported.
        laeufe = {
            "ocr, 10 Seiten": lambda: miss_ocr(programm, ordner / "zehn.pdf", 10),
            "pdftoppm + tesseract, OMP_THREAD_LIMIT=1": lambda: miss_kette(ordner / "zehn.pdf", 10, ordner, 1),
            "pdftoppm + tesseract, Vorgabe-Threads": lambda: miss_kette(ordner / "zehn.pdf", 10, ordner, 0),
        }
        namen = list(laeufe)
        messungen = {name: [] for name in namen}  # (pages/s, peak MiB, error rate, CPU s/page) per round
        for runde in range(runden):
            for i in range(len(namen)):
                name = namen[(i + runde) % len(namen)]
                texte, sekunden, spitze, cpu = laeufe[name]()
                messungen[name].append((10 / sekunden, spitze, fehlerquote(texte, seiten10), cpu / 10))
                tempo, _, quote, cpu_seite = messungen[name][-1]
                print(f"Runde {runde + 1}, {name}: {tempo:.3f} Seiten/s, {spitze:.1f} MiB, "
                      f"Fehlerquote {quote:.3%}, {cpu_seite:.2f} CPU-s/Seite", flush=True)
        texte, sekunden, spitze40, cpu40 = miss_ocr(programm, ordner / "vierzig.pdf", 40)
        quote40 = fehlerquote(texte, seiten10 * 4)
        print(f"ocr, 40 Seiten: {40 / sekunden:.3f} Seiten/s, {spitze40:.1f} MiB, Fehlerquote {quote40:.3%}, "
              f"{cpu40 / 40:.2f} CPU-s/Seite")

        print(f"\n{'Lauf (Median der Runden)':45} {'Seiten/s':>9} {'Spitze MiB':>11} {'Fehlerquote':>12} "
              f"{'CPU-s/Seite':>12}")
        for name in namen:
            werte = messungen[name]
            print(f"{name:45} {statistics.median(w[0] for w in werte):9.3f} "
                  f"{max(w[1] for w in werte):11.1f} {max(w[2] for w in werte):11.3%} "
                  f"{statistics.median(w[3] for w in werte):12.2f}")
        print(f"{'ocr, 40 Seiten':45} {40 / sekunden:9.3f} {spitze40:11.1f} {quote40:11.3%} {cpu40 / 40:12.2f}")

        def verhaeltnisse(basis):
            return [o[0] / k[0] for o, k in zip(messungen[namen[0]], messungen[basis])]

        eins, vorgabe = verhaeltnisse(namen[1]), verhaeltnisse(namen[2])
        spitze10 = max(w[1] for w in messungen[namen[0]])
        print(f"\nocr / Kette mit einem Thread:   Median {statistics.median(eins):.2f}x "
              f"(Runden: {', '.join(f'{v:.2f}' for v in eins)}; Ziel >= 1.8x)")
        print(f"ocr / Kette mit Vorgabe-Threads: Median {statistics.median(vorgabe):.2f}x "
              f"(Runden: {', '.join(f'{v:.2f}' for v in vorgabe)}; Ziel >= 6x)")
        print(f"Spitze 40 / 10 Seiten:           {spitze40 / spitze10:.2f} (Ziel: kein Wachstum)")
        print(f"Last nachher: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
