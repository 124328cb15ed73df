#!/usr/bin/python3
"""A connection flood against talsteg under a limit on open files, beside a baseline binary.

For each limit (ulimit -n, soft and hard) and each binary, in alternating order over the rounds:
starts the binary on an empty archive, opens N connections that each send half a request head
and then wait (and, with --untaetig, the same number that send one keep-alive request and then
idle), and then asks GET /status 20 times on fresh connections. Reports whether the process
lived, how many /status requests were answered with 200 and their median latency, and the
process's threads and descriptors during the flood.

Usage: bench/talsteg/flut.py [--alt BINARY] [--runden R] [--verbindungen N] [--grenzen 1024,256]
       [--untaetig]   (the new binary is build/bin/talsteg)
"""

import argparse
import http.client
import json
import os
import resource
import secrets
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

WURZEL = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def status(port, token, frist=5.0):
    """One GET /status on its own connection: (status or 0, seconds)."""
    beginn = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=frist)
        c.request("GET", "/status", headers={"Host": f"127.0.0.1:{port}", "Authorization": f"Bearer {token}"})
        s = c.getresponse().status
        c.close()
    except (OSError, http.client.HTTPException):
        s = 0
    return s, time.monotonic() - beginn


def lauf(programm, grenze, anzahl, untaetig):
    token = secrets.token_hex(20)
    ordner = tempfile.mkdtemp(prefix="talsteg-flut-")
    p = subprocess.Popen(["/bin/sh", "-c", f'ulimit -n {grenze} && exec "$0" --daten "$1"', programm, ordner],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env={"ORVEL_WA_TOKEN": token})
    klienten = []
    try:
        port = json.loads(p.stdout.readline())["port"]
        halb = f"GET /status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthor".encode()
        voll = f"GET /status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n\r\n".encode()
        for i in range(anzahl * (2 if untaetig else 1)):
            s = socket.socket()
            s.settimeout(2)
            try:
                s.connect(("127.0.0.1", port))
                if untaetig and i % 2:
                    s.sendall(voll)
                    s.recv(65536)
                else:
                    s.sendall(halb)
            except OSError:
                pass
            klienten.append(s)
        time.sleep(0.5)
        faeden = len(os.listdir(f"/proc/{p.pid}/task")) if p.poll() is None else 0
        deskriptoren = len(os.listdir(f"/proc/{p.pid}/fd")) if p.poll() is None else 0
        antworten = [status(port, token) for _ in range(20)]
        lebt = p.poll() is None
        gut = [d for s, d in antworten if s == 200]
        fehler = "" if lebt else p.stderr.read().decode(errors="replace").strip().splitlines()[-1:]
        return lebt, len(gut), statistics.median(gut) * 1000 if gut else float("nan"), faeden, deskriptoren, fehler
    finally:
        for s in klienten:
            s.close()
        if p.poll() is None:
            p.stdin.close()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(ordner, ignore_errors=True)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--alt")
    a.add_argument("--runden", type=int, default=2)
    a.add_argument("--verbindungen", type=int, default=300)
    a.add_argument("--grenzen", default="1024,256")
    a.add_argument("--untaetig", action="store_true")
    o = a.parse_args()
    weich, hart = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hart, hart))
    programme = [("neu", os.path.join(WURZEL, "build", "bin", "talsteg"))]
    if o.alt:
        programme.append(("alt", o.alt))
    print("Runde Grenze Programm lebt status200/20 p50ms Faeden Deskriptoren")
    for runde in range(o.runden):
        for grenze in [int(g) for g in o.grenzen.split(",")]:
            reihe = programme if runde % 2 == 0 else programme[::-1]
            for name, programm in reihe:
                lebt, gut, p50, faeden, deskriptoren, fehler = lauf(programm, grenze, o.verbindungen, o.untaetig)
                print(f"{runde} {grenze} {name} {lebt} {gut} {p50:.1f} {faeden} {deskriptoren} {fehler}", flush=True)


if __name__ == "__main__":
    main()
