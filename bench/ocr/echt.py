#!/usr/bin/python3
"""Benchmark of `ocr` on real scans against the command-line pipeline `pdftoppm -r 300 -gray`
followed by `tesseract --dpi 300` (one thread), in the same run: per set of pages (receipts,
columns, clean) the character error rate over the whole page text (order counts), the
order-free bag-of-words F1 and the seconds per page, each page read alone (`ocr PAGE.pdf 1`,
the path a caller waits for). With --vorher, a second `ocr` binary (an earlier build) runs the
same pages, and the time ratio per round is shown. Runs alternate in a rotating order over the
rounds; the machine's speed drifts, so compare ratios within a round.

The pages, their ground truth and the scoring rules are not part of this repository; they lie
in ../shared/ocr-echt beside it (or where --echt says), and their bewerte.py does the scoring.

    bench/ocr/echt.py [path/to/ocr [rounds]] [--vorher path/to/ocr] [--echt DIR] [--seiten ID,ID]
"""
import argparse
import importlib.util
import json
import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

WURZEL = Path(__file__).resolve().parents[2]


def lade_bewertung(ordner):
    fundort = importlib.util.spec_from_file_location("bewerte", ordner / "bewerte.py")
    modul = importlib.util.module_from_spec(fundort)
    fundort.loader.exec_module(modul)
    return modul


def satz(seite):
    if seite.startswith("sroie_"):
        return "Bons"
    if seite in ("tt_eurotext", "tt_phototest"):
        return "sauber"
    return "Spalten"


def sprachen(seite):
    return "de-DE,en-US" if seite == "tt_eurotext" else "en-US"


def lies_ocr(programm, pdf, seite):
    start = time.monotonic()
    aus = subprocess.run([str(programm), str(pdf), "1", sprachen(seite)], capture_output=True, check=True).stdout
    sekunden = time.monotonic() - start
    zeile = json.loads(aus.decode().splitlines()[0])
    return zeile.get("text", ""), sekunden


def lies_kette(pdf, seite, ordner):
    umgebung = dict(os.environ, OMP_THREAD_LIMIT="1")
    modelle = "deu+eng" if sprachen(seite).startswith("de") else "eng"
    bild = ordner / "seite"
    start = time.monotonic()
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-singlefile", str(pdf), str(bild)], check=True, env=umgebung)
    aus = subprocess.run(["tesseract", f"{bild}.pgm", "stdout", "-l", modelle, "--dpi", "300"], capture_output=True,
                         check=True, env=umgebung).stdout
    return aus.decode(), time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programm", nargs="?", type=Path, default=WURZEL / "build/bin/ocr")
    parser.add_argument("runden", nargs="?", type=int, default=2)
    parser.add_argument("--vorher", type=Path, help="an earlier ocr binary, run side by side")
    parser.add_argument("--echt", type=Path, default=WURZEL.parent / "shared/ocr-echt")
    parser.add_argument("--seiten", help="page ids (file names without .pdf), comma-separated")
    a = parser.parse_args()
    bewertung = lade_bewertung(a.echt)
    seiten = sorted(p.stem for p in (a.echt / "pdf").glob("*.pdf"))
    if a.seiten:
        seiten = [s for s in seiten if s in a.seiten.split(",")]
    laeufer = {"ocr": lambda pdf, s, o: lies_ocr(a.programm.resolve(), pdf, s)}
    if a.vorher:
        laeufer["ocr vorher"] = lambda pdf, s, o: lies_ocr(a.vorher.resolve(), pdf, s)
    laeufer["Kette 1 Thread"] = lies_kette
    namen = list(laeufer)
    # werte[name][runde][seite] = (score dict, seconds)
    werte = {n: [{} for _ in range(a.runden)] for n in namen}
    print(f"Kerne: {os.cpu_count()}, Last vorher: {os.getloadavg()[0]:.1f}, Runden: {a.runden}", flush=True)
    with tempfile.TemporaryDirectory(prefix="ocr-echt-") as tmp:
        for runde in range(a.runden):
            for k, seite in enumerate(seiten):
                gt = (a.echt / "gt" / f"{seite}.txt").read_text(encoding="utf-8")
                pdf = a.echt / "pdf" / f"{seite}.pdf"
                for i in range(len(namen)):
                    name = namen[(i + runde + k) % len(namen)]
                    text, sekunden = laeufer[name](pdf, seite, Path(tmp))
                    werte[name][runde][seite] = (bewertung.bewerte(gt, text, gross=seite.startswith("sroie_")),
                                                 sekunden)
            print(f"Runde {runde + 1} fertig, Last {os.getloadavg()[0]:.1f}", flush=True)

    saetze = sorted({satz(s) for s in seiten})
    print(f"\n{'Satz':8} {'Lauf':16} {'CER':>7} {'F1':>7} {'s/Seite':>8}")
    for name_satz in saetze:
        auswahl = [s for s in seiten if satz(s) == name_satz]
        for name in namen:
            k = bewertung.summe([werte[name][0][s][0] for s in auswahl])
            sek = statistics.median(sum(werte[name][r][s][1] for s in auswahl) / len(auswahl) for r in range(a.runden))
            print(f"{name_satz:8} {name:16} {k['cer']:7.1%} {k['f1']:7.1%} {sek:8.2f}")
        if a.vorher:
            quoten = [sum(werte["ocr"][r][s][1] for s in auswahl) / sum(werte["ocr vorher"][r][s][1] for s in auswahl)
                      for r in range(a.runden)]
            print(f"{name_satz:8} ocr / ocr vorher (Zeit), je Runde: {', '.join(f'{q:.2f}' for q in quoten)}")
    print(f"Last nachher: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
