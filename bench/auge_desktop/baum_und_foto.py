#!/usr/bin/python3
"""Benchmark of `auge` on a real desktop (X11, or sway with --sway), each figure beside a baseline
from the same run.

  "baum" on gtk3-widget-factory and on a zenity form with several hundred controls, 20 rounds
  each, against a walk of the same window through pyatspi with the same limits (depth 25,
  300 entries, 0.8 seconds, only what is on screen, the same attributes per element); the two
  take turns, the one that goes first alternating per round, and the speed-up is the median of
  the per-round ratios pyatspi/auge; with --basis, a second auge build (the baseline, e.g. the
  main branch's) walks the same windows in the same rounds, the order rotating per round, and
  each round's ratio basis/auge is printed;
  "foto" of an 800-pixel-wide window at maxBreite 1280, 20 runs, against ImageMagick's
  `import -window <id>` of the same window to JPEG at the same quality (X11 only: on sway
  there is no such tool to compare with, and "foto" is left out).

Starts its own Xvfb and openbox (or a headless sway, as an unprivileged user when run as root),
D-Bus session and accessibility bus, and ends them afterwards.
Usage: bench/auge_desktop/baum_und_foto.py [path/to/auge] [--basis path/to/baseline/auge] [--sway]
       (default: build/bin/auge, no baseline, X11)
"""
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

LAEUFE = 20


def p95(werte):
    werte = sorted(werte)
    return werte[min(len(werte) - 1, int(round(0.95 * (len(werte) - 1))))]


NIEMAND = 65534


class Desktop:
    def __init__(self, sway=False):
        self.ordner = tempfile.mkdtemp(prefix="auge-desktop-bench-")
        self.prozesse = []
        env = os.environ
        for name, wert in {"XDG_RUNTIME_DIR": self.ordner, "HOME": self.ordner,
                           "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "0",
                           "GTK_A11Y": "atspi", "GTK_USE_PORTAL": "0"}.items():
            env[name] = wert
        env.pop("AT_SPI_BUS_ADDRESS", None)
        if sway:
            self.starte_sway(env)
        else:
            self.starte_x11(env)
        self.starte_busse(env)

    def starte_x11(self, env):
        lesen, schreiben = os.pipe()
        self.prozesse.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(schreiben), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=[schreiben], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True))
        os.close(schreiben)
        nummer = b""
        while not nummer.endswith(b"\n"):
            nummer += os.read(lesen, 16)
        os.close(lesen)
        env["DISPLAY"] = ":" + nummer.decode().strip()
        env["GDK_BACKEND"] = "x11"
        # A run from a Wayland session measures the X11 backend all the same.
        for name in ("WAYLAND_DISPLAY", "SWAYSOCK", "XDG_SESSION_TYPE"):
            env.pop(name, None)
        self.starte(["openbox", "--sm-disable"])

    def starte_sway(self, env):
        """A headless sway with floating windows; its runtime folder belongs to the user it runs as."""
        sway_ordner = os.path.join(self.ordner, "sway")
        os.chmod(self.ordner, 0o711)
        os.mkdir(sway_ordner, 0o700)
        konfig = os.path.join(sway_ordner, "config")
        with open(konfig, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1600x1000 position 0 0\n"
                    "default_border none\ndefault_floating_border none\n"
                    "for_window [title=\".*\"] floating enable\n")
        befehl = ["sway", "-c", konfig]
        if os.geteuid() == 0:
            os.chown(sway_ordner, NIEMAND, NIEMAND)
            os.chown(konfig, NIEMAND, NIEMAND)
            befehl = ["setpriv", "--reuid=%d" % NIEMAND, "--regid=%d" % NIEMAND, "--clear-groups"] + befehl
        sway_env = dict(env, XDG_RUNTIME_DIR=sway_ordner, HOME=sway_ordner, WLR_BACKENDS="headless",
                        WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            sway_env.pop(name, None)
        self.prozesse.append(subprocess.Popen(befehl, env=sway_env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL, start_new_session=True))
        anzeige = sock = None
        for _ in range(300):
            namen = os.listdir(sway_ordner)
            anzeige = next((n for n in namen if n.startswith("wayland-") and not n.endswith(".lock")), None)
            sock = next((n for n in namen if n.startswith("sway-ipc.")), None)
            if anzeige and sock:
                break
            time.sleep(0.05)
        if not (anzeige and sock):
            raise RuntimeError("sway meldet keinen Socket")
        # An absolute WAYLAND_DISPLAY lets every other program keep the bench's runtime folder.
        env["WAYLAND_DISPLAY"] = os.path.join(sway_ordner, anzeige)
        env["SWAYSOCK"] = os.path.join(sway_ordner, sock)
        env["XDG_SESSION_TYPE"] = "wayland"
        env["GDK_BACKEND"] = "wayland"
        env.pop("DISPLAY", None)

    def starte_busse(self, env):
        konfig = os.path.join(self.ordner, "sitzung.conf")
        with open(konfig, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd"><busconfig>'
                    '<type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>' % self.ordner)
        bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + konfig, "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.prozesse.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.starte(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        for _ in range(100):
            if subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                               "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def starte(self, argumente):
        p = subprocess.Popen(argumente, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.prozesse.append(p)
        return p

    def ende(self):
        for p in reversed(self.prozesse):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.prozesse:
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.ordner, ignore_errors=True)


class Auge:
    def __init__(self, pfad):
        self.p = subprocess.Popen([pfad], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def frage(self, anfrage):
        self.p.stdin.write((json.dumps(anfrage) + "\n").encode())
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def ende(self):
        self.p.stdin.close()
        self.p.wait(timeout=5)


def pyatspi_baum(pid, pyatspi):
    """The same walk through pyatspi: depth 25, 300 entries, 0.8 s, on-screen children only."""
    rollen = {"push button", "toggle button", "check box", "radio button", "combo box", "menu item",
              "check menu item", "radio menu item", "menu", "text", "entry", "password text",
              "link", "page tab", "table row", "list item", "tree item", "table cell", "slider",
              "spin button"}
    desktop = pyatspi.Registry.getDesktop(0)
    app = next(a for a in desktop if a is not None and a.get_process_id() == pid)
    fenster = next((w for w in app if w.getState().contains(pyatspi.STATE_ACTIVE)), app[0])
    frist = time.monotonic() + 0.8
    liste = []
    abgeschnitten = [False]

    def lauf(e, tiefe):
        if tiefe > 25 or len(liste) >= 300:
            abgeschnitten[0] = abgeschnitten[0] or len(liste) >= 300
            return
        if time.monotonic() > frist:
            abgeschnitten[0] = True
            return
        rolle = e.getRoleName()
        if rolle in rollen:
            ausdehnung = e.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if ausdehnung.width > 0 and ausdehnung.height > 0:
                name, beschreibung = e.name, e.description
                if not name:
                    for r in e.getRelationSet():
                        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                            name = r.getTarget(0).name
                if rolle in ("text", "entry"):
                    try:
                        t = e.queryText()
                        t.getText(0, min(t.characterCount, 400))
                    except NotImplementedError:
                        pass
                e.getState().contains(pyatspi.STATE_SENSITIVE)
                liste.append((rolle, name, beschreibung, ausdehnung))
        for i in range(e.childCount):
            k = e.getChildAtIndex(i)
            if k is None or not k.getState().contains(pyatspi.STATE_SHOWING):
                continue
            lauf(k, tiefe + 1)
            if abgeschnitten[0] and time.monotonic() > frist:
                return

    lauf(fenster, 0)
    return len(liste), abgeschnitten[0]


def fenster_von(auge, pid):
    for _ in range(100):
        for f in auge.frage({"befehl": "fenster"})["fenster"]:
            if f["pid"] == pid:
                return f
        time.sleep(0.1)
    raise RuntimeError("kein Fenster für pid %d" % pid)


def main():
    argumente = sys.argv[1:]
    sway = "--sway" in argumente
    if sway:
        argumente.remove("--sway")
    basis_pfad = None
    if "--basis" in argumente:
        i = argumente.index("--basis")
        basis_pfad = argumente[i + 1]
        del argumente[i:i + 2]
    pfad = argumente[0] if argumente else os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "bin", "auge")
    desktop = Desktop(sway)
    try:
        fabrik = desktop.starte(["gtk3-widget-factory"])
        liste = desktop.starte(["zenity", "--list", "--width=800", "--height=600", "--title=Liste",
                                "--column=Name", "--column=Wert"] +
                               sum([["Eintrag %d" % i, "Wert %d" % (i * i)] for i in range(40)], []))
        formular = desktop.starte(
            ["zenity", "--forms", "--title=Formular", "--text=Viele Felder"] +
            ["--add-entry=Feld %d" % i for i in range(1, 281)] +
            sum([["--add-combo=Auswahl %d" % i, "--combo-values=eins|zwei|drei"] for i in range(1, 21)], []) +
            ["--add-password=Geheim %d" % i for i in range(1, 6)] +
            ["--add-list=Liste", "--list-values=a|b|c|d"])
        time.sleep(4)
        auge = Auge(pfad)
        auge.frage({"befehl": "anfragen", "recht": "bedienung"})
        basis = Auge(basis_pfad) if basis_pfad else None
        import pyatspi  # after the bus is up and switched on

        # "baum": auge and pyatspi in turns, so that both see the same load.
        baum_ergebnisse = []
        for name, pid in (("gtk3-widget-factory", fabrik.pid), ("Formular", formular.pid)):
            auge.frage({"befehl": "baum", "pid": pid})
            if basis:
                basis.frage({"befehl": "baum", "pid": pid})
            pyatspi_baum(pid, pyatspi)
            auge_zeiten, py_zeiten, verhaeltnisse, auge_anzahl, py_anzahl = [], [], [], [], []
            basis_zeiten, basis_verhaeltnisse, basis_anzahl = [], [], []
            for runde in range(LAEUFE):
                def mit(wer, zeiten, anzahl):
                    def schritt():
                        t0 = time.perf_counter()
                        antwort = wer.frage({"befehl": "baum", "pid": pid})
                        zeiten.append(time.perf_counter() - t0)
                        anzahl.append((len(antwort["elemente"]), antwort["abgeschnitten"]))
                    return schritt

                def mit_pyatspi():
                    t0 = time.perf_counter()
                    py_anzahl.append(pyatspi_baum(pid, pyatspi))
                    py_zeiten.append(time.perf_counter() - t0)
                schritte = [mit(auge, auge_zeiten, auge_anzahl), mit_pyatspi]
                if basis:
                    schritte.append(mit(basis, basis_zeiten, basis_anzahl))
                # Each walker goes first, second and last in turn.
                versatz = runde % len(schritte)
                for schritt in schritte[versatz:] + schritte[:versatz]:
                    schritt()
                verhaeltnisse.append(py_zeiten[-1] / auge_zeiten[-1])
                if basis:
                    basis_verhaeltnisse.append(basis_zeiten[-1] / auge_zeiten[-1])
            baum_ergebnisse.append((name, auge_zeiten, py_zeiten, verhaeltnisse, auge_anzahl, py_anzahl,
                                    basis_zeiten, basis_verhaeltnisse, basis_anzahl))

        if not sway:
            # "foto": auge against ImageMagick's import of the same window.
            info = fenster_von(auge, liste.pid)
            fid = info["fid"]
            foto_zeiten, import_zeiten = [], []
            ziel = os.path.join(desktop.ordner, "import.jpg")
            for _ in range(LAEUFE):
                t0 = time.perf_counter()
                foto = auge.frage({"befehl": "foto", "fid": fid, "maxBreite": 1280})
                foto_zeiten.append(time.perf_counter() - t0)
                assert foto["ok"], foto
                t0 = time.perf_counter()
                subprocess.run(["import", "-window", str(fid), "-quality", "70", ziel], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                import_zeiten.append(time.perf_counter() - t0)
        auge.ende()
        if basis:
            basis.ende()

        def zeile(name, werte):
            return "%-28s median %7.1f ms   p95 %7.1f ms" % (name, 1000 * statistics.median(werte),
                                                            1000 * p95(werte))
        print("Desktop: %s; Maschinenlast (1 min): %.1f" % ("sway" if sway else "X11", os.getloadavg()[0]))
        for (name, auge_zeiten, py_zeiten, verhaeltnisse, auge_anzahl, py_anzahl,
             basis_zeiten, basis_verhaeltnisse, basis_anzahl) in baum_ergebnisse:
            print("baum auf %s:" % name)
            print(zeile("  baum auge", auge_zeiten), "  Einträge %s" % sorted(set(auge_anzahl)))
            if basis_zeiten:
                print(zeile("  baum Basis", basis_zeiten), "  Einträge %s" % sorted(set(basis_anzahl)))
            print(zeile("  baum pyatspi", py_zeiten), "  Einträge %s" % sorted(set(py_anzahl)))
            if basis_verhaeltnisse:
                print("  Basis/auge je Runde: %s" % " ".join("%.2f" % v for v in basis_verhaeltnisse))
                print("  Basis/auge: median %.2f (min %.2f, max %.2f)" % (
                    statistics.median(basis_verhaeltnisse), min(basis_verhaeltnisse),
                    max(basis_verhaeltnisse)))
            print("  pyatspi/auge je Runde: %s" % " ".join("%.2f" % v for v in verhaeltnisse))
            print("  Beschleunigung pyatspi/auge je Runde: median %.2f (min %.2f, max %.2f);"
                  " p95 auge %.0f ms von 800 ms Zeitgrenze" % (
                      statistics.median(verhaeltnisse), min(verhaeltnisse), max(verhaeltnisse),
                      1000 * p95(auge_zeiten)))
            # A walk cut at 0.8 s lists fewer entries; then entries per second tell the speed.
            auge_rate = statistics.median(n / z for (n, _), z in zip(auge_anzahl, auge_zeiten))
            py_rate = statistics.median(n / z for (n, _), z in zip(py_anzahl, py_zeiten))
            print("  Einträge pro Sekunde: auge %.0f, pyatspi %.0f (Verhältnis %.2f)" % (
                auge_rate, py_rate, auge_rate / py_rate))
        if not sway:
            print(zeile("foto auge (%dx%d)" % (info["rahmen"]["b"], info["rahmen"]["h"]), foto_zeiten))
            print(zeile("import -window", import_zeiten))
            print("  Verhältnis auge/import: median %.2f, p95 %.2f" % (
                statistics.median(foto_zeiten) / statistics.median(import_zeiten),
                p95(foto_zeiten) / p95(import_zeiten)))
    finally:
        desktop.ende()


if __name__ == "__main__":
    main()
