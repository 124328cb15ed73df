#!/usr/bin/python3
"""/status beside searches that read every row: two builds of talsteg side by side (the
current one and a baseline, a build of an earlier commit) on copies of one archive of
1,000,000 messages (archiv_erzeugen.py). Per run, wrk sends /status over 16 connections
while 4 connections search for two letters found nowhere (no index serves them: each search
reads every row); also /status alone. Per round the two builds run in alternating order.
Prints, per run, /status p50 and p99, and the searches completed per second, then per round
the ratio current/baseline of the p99 and the median of those ratios.

Usage: bench/talsteg/scans_status.py BASELINE_BINARY [seconds per run] [rounds] [archive]
  (after a release build: build/bin/talsteg; the archive is made when not given)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archiv_last  # noqa: E402  (the bridge process, wrk and its script)


def mit_scans(bruecke, sekunden, lua):
    """/status over 16 connections while 4 connections run the full-walk search."""
    last = subprocess.Popen(
        ["wrk", "-t1", "-c4", f"-d{sekunden + 2}s", "--timeout", "60s", "-s", lua, "-H",
         f"Authorization: Bearer {archiv_last.TOKEN}", bruecke.url(archiv_last.LANGSAM)],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(1)
    status = archiv_last.wrk(bruecke.url("/status"), 16, sekunden, lua)
    aus, _ = last.communicate()
    bruecke.ruhig()
    teile = aus.split("ERGEBNIS ")
    scans = float(teile[1].split()[0]) if len(teile) > 1 else 0.0
    return status, scans


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    basis = sys.argv[1]
    sekunden = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    runden = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tmp = tempfile.mkdtemp(prefix="talsteg-scans-")
    lua = os.path.join(tmp, "zaehle.lua")
    with open(lua, "w") as f:
        f.write(archiv_last.LUA)
    archiv = sys.argv[4] if len(sys.argv) > 4 else os.path.join(tmp, "archiv.db")
    if not os.path.exists(archiv):
        subprocess.run([sys.executable, os.path.join(archiv_last.WURZEL, "bench", "talsteg",
                                                     "archiv_erzeugen.py"), archiv], check=True)
    bruecken = []
    try:
        neu = archiv_last.Bruecke("neu", archiv_last.PROGRAMM, archiv, tmp)
        alt = archiv_last.Bruecke("basis", basis, archiv, tmp)
        bruecken = [neu, alt]
        # The baseline may lack the index; the current build's index build must be done, so
        # that it takes no core during the runs.
        while not neu.index_fertig():
            time.sleep(0.5)
        while alt.index_fertig() is False:
            time.sleep(0.5)
        quoten = []
        for runde in range(runden):
            reihenfolge = [neu, alt] if runde % 2 == 0 else [alt, neu]
            werte = {}
            for b in reihenfolge:
                allein = archiv_last.wrk(b.url("/status"), 16, sekunden, lua)
                b.ruhig()
                status, scans = mit_scans(b, sekunden, lua)
                werte[b.name] = (allein, status, scans)
            print(f"round {runde + 1}:")
            for name, wer in (("neu", "current"), ("basis", "baseline")):
                allein, status, scans = werte[name]
                print(f"  {wer:8} /status alone p50 {allein['p50']:.1f} ms p99 {allein['p99']:.1f} ms;"
                      f" beside 4 scans p50 {status['p50']:.1f} ms p99 {status['p99']:.1f} ms,"
                      f" {status['rps']:.0f} /status per s, {scans:.2f} scans per s")
            q = werte["neu"][1]["p99"] / werte["basis"][1]["p99"]
            quoten.append(q)
            print(f"  p99 beside scans, current/baseline: {q:.2f}")
        print(f"median ratio of the p99 beside scans: {statistics.median(quoten):.2f}")
    finally:
        for b in bruecken:
            b.ende()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
