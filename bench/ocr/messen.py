#!/usr/bin/python3
"""Benchmark of `ocr` against the command-line pipeline `pdftoppm -r 300 -gray` followed by
`tesseract` per page, in the same run: pages per second, peak memory (largest resident set of
any process involved), processor seconds per page (user and system, all processes) and
character error rate against the known text, on a 10-page A4 document; one page and two pages
of it against the single-threaded pipeline (the time the caller waits for a few pages); and
`ocr` on a 40-page document to show that its peak memory does not grow with the page count.
With --vorher, a second `ocr` binary (an earlier build) runs the same page counts, to show what
a change gained or cost. All runs alternate over several rounds, in a rotating order, and each
ratio is the median of the ratios within a round: the machine's speed drifts over minutes.
Needs python3-reportlab, poppler-utils and tesseract-ocr (scripts/install-deps).

    bench/ocr/messen.py [path/to/ocr [rounds]] [--vorher path/to/ocr] [--ohne-vorgabe-threads]
    (default: build/bin/ocr of this checkout, 3 rounds; --ohne-vorgabe-threads leaves out the
    slow pipeline with Tesseract's default threads)
"""
import os
import random
import statistics
import subprocess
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
    """Runs `ocr` on the first `anzahl` pages."""
    import json
    aus, sekunden, spitze, cpu = lauf([str(programm), str(pdf), ",".join(str(n) for n in range(1, anzahl + 1))])
    zeilen = [json.loads(z) for z in aus.decode().splitlines()]
    assert [z["seite"] for z in zeilen] == list(range(1, anzahl + 1)), zeilen
    return [z["text"] for z in zeilen], sekunden, spitze, cpu


def miss_kette(pdf, anzahl, ordner, threads):
    """Runs the pipeline on the first `anzahl` pages; threads 0: Tesseract's default."""
    umgebung = dict(os.environ)
    if threads:
        umgebung["OMP_THREAD_LIMIT"] = str(threads)
    else:
        umgebung.pop("OMP_THREAD_LIMIT", None)
    praefix = ordner / f"seite{threads}"
    _, sekunden, spitze, cpu = lauf(["pdftoppm", "-r", "300", "-gray", "-f", "1", "-l", str(anzahl), str(pdf),
                                    str(praefix)], umgebung)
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
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("programm", nargs="?", type=Path, default=WURZEL / "build/bin/ocr")
    parser.add_argument("runden", nargs="?", type=int, default=3)
    parser.add_argument("--vorher", type=Path, help="an earlier ocr binary, run side by side")
    parser.add_argument("--ohne-vorgabe-threads", action="store_true")
    parser.add_argument("--seiten", default="10,1,2", help="page counts to run, from 1, 2 and 10")
    argumente = parser.parse_args()
    programm, runden, vorher = argumente.programm, argumente.runden, argumente.vorher
    with tempfile.TemporaryDirectory(prefix="ocr-bench-") as tmp:
        ordner = Path(tmp)
        seiten10 = seitentexte(10)
        schreibe_pdf(ordner / "zehn.pdf", seiten10)
        schreibe_pdf(ordner / "vierzig.pdf", seiten10 * 4)
        print(f"Kerne: {os.cpu_count()}, Last vorher: {os.getloadavg()[0]:.1f}, Runden: {runden}", flush=True)

        # The machine's speed drifts over minutes, so all runs alternate, in a rotating order,
        # for several rounds; the ratios are taken within a round and their median reported.
        zehn = ordner / "zehn.pdf"
        laeufe = {}  # name: (page count, run)
        anzahlen = [int(a) for a in argumente.seiten.split(",")]
        for anzahl in anzahlen:
            wort = "Seite" if anzahl == 1 else "Seiten"
            laeufe[f"ocr, {anzahl} {wort}"] = (anzahl, lambda a=anzahl: miss_ocr(programm, zehn, a))
            if vorher:
                laeufe[f"ocr vorher, {anzahl} {wort}"] = (anzahl, lambda a=anzahl: miss_ocr(vorher, zehn, a))
            laeufe[f"Kette 1 Thread, {anzahl} {wort}"] = (anzahl, lambda a=anzahl: miss_kette(zehn, a, ordner, 1))
        if 10 in anzahlen and not argumente.ohne_vorgabe_threads:
            laeufe["Kette Vorgabe-Threads, 10 Seiten"] = (10, lambda: miss_kette(zehn, 10, ordner, 0))
        namen = list(laeufe)
        # (seconds, pages/s, peak MiB, error rate, CPU s/page) per round
        messungen = {name: [] for name in namen}
        for runde in range(runden):
            for i in range(len(namen)):
                name = namen[(i + runde) % len(namen)]
                anzahl, lauf_ = laeufe[name]
                texte, sekunden, spitze, cpu = lauf_()
                quote = fehlerquote(texte, seiten10[:anzahl])
                messungen[name].append((sekunden, anzahl / sekunden, spitze, quote, cpu / anzahl))
                print(f"Runde {runde + 1}, {name}: {sekunden:.2f} s, {anzahl / sekunden:.3f} Seiten/s, "
                      f"{spitze:.1f} MiB, Fehlerquote {quote:.3%}, {cpu / anzahl:.2f} CPU-s/Seite, "
                      f"Last {os.getloadavg()[0]:.1f}", flush=True)
        if 10 in anzahlen:
            texte, sekunden, spitze40, cpu40 = miss_ocr(programm, ordner / "vierzig.pdf", 40)
            quote40 = fehlerquote(texte, seiten10 * 4)
            print(f"ocr, 40 Seiten: {40 / sekunden:.3f} Seiten/s, {spitze40:.1f} MiB, Fehlerquote {quote40:.3%}, "
                  f"{cpu40 / 40:.2f} CPU-s/Seite")

        print(f"\n{'Lauf (Median der Runden)':40} {'Sekunden':>9} {'Seiten/s':>9} {'Spitze MiB':>11} "
              f"{'Fehlerquote':>12} {'CPU-s/Seite':>12}")
        for name in namen:
            werte = messungen[name]
            print(f"{name:40} {statistics.median(w[0] for w in werte):9.2f} "
                  f"{statistics.median(w[1] for w in werte):9.3f} "
                  f"{max(w[2] for w in werte):11.1f} {max(w[3] for w in werte):11.3%} "
                  f"{statistics.median(w[4] for w in werte):12.2f}")
        if 10 in anzahlen:
            print(f"{'ocr, 40 Seiten':40} {sekunden:9.2f} {40 / sekunden:9.3f} {spitze40:11.1f} {quote40:11.3%} "
                  f"{cpu40 / 40:12.2f}")

        def verhaeltnisse(zaehler, nenner):
            """Per round: time of `zaehler` / time of `nenner`."""
            return [z[0] / n[0] for z, n in zip(messungen[zaehler], messungen[nenner])]

        def zeige(text, werte, ziel):
            print(f"{text:42} Median {statistics.median(werte):.2f}x "
                  f"(Runden: {', '.join(f'{v:.2f}' for v in werte)}; Ziel {ziel})")

        def hat(*namen_):
            return all(n in messungen for n in namen_)

        print()
        if hat("ocr, 10 Seiten", "Kette 1 Thread, 10 Seiten"):
            zeige("Kette 1 Thread / ocr, 10 Seiten (Tempo):",
                  verhaeltnisse("Kette 1 Thread, 10 Seiten", "ocr, 10 Seiten"), ">= 1.8x")
        if hat("ocr, 10 Seiten", "Kette Vorgabe-Threads, 10 Seiten"):
            zeige("Kette Vorgabe-Threads / ocr (Tempo):",
                  verhaeltnisse("Kette Vorgabe-Threads, 10 Seiten", "ocr, 10 Seiten"), ">= 6x")
        if hat("ocr, 1 Seite", "Kette 1 Thread, 1 Seite"):
            zeige("ocr / Kette 1 Thread, 1 Seite (Zeit):", verhaeltnisse("ocr, 1 Seite", "Kette 1 Thread, 1 Seite"),
                  "<= 0.6x")
        if hat("ocr, 2 Seiten", "Kette 1 Thread, 2 Seiten"):
            zeige("ocr / Kette 1 Thread, 2 Seiten (Zeit):",
                  verhaeltnisse("ocr, 2 Seiten", "Kette 1 Thread, 2 Seiten"), "wie vorher")
        for wort in ("1 Seite", "2 Seiten", "10 Seiten"):
            if hat(f"ocr, {wort}", f"ocr vorher, {wort}"):
                zeige(f"ocr / ocr vorher, {wort} (Zeit):", verhaeltnisse(f"ocr, {wort}", f"ocr vorher, {wort}"),
                      "<= 1.0x")
        if 10 in anzahlen:
            spitze10 = max(w[2] for w in messungen["ocr, 10 Seiten"])
            print(f"Spitze 40 / 10 Seiten:                     {spitze40 / spitze10:.2f} (Ziel: kein Wachstum)")
        print(f"Last nachher: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
