#!/usr/bin/env bash
# The demo's auge part on a new desktop: the accessibility switch in the user's settings was
# left on by an earlier run; the demo turns it off as a new desktop has it, asks for the
# permission and still shows the controls of the GTK window.
# Arguments: the demo script, the folder with the auge binary.
set -euo pipefail
command -v Xvfb >/dev/null && command -v gtk3-widget-factory >/dev/null || exit 77
heim=$(mktemp -d)
trap 'rm -rf "$heim"' EXIT
export HOME="$heim" XDG_CONFIG_HOME="$heim/config" XDG_CACHE_HOME="$heim/cache" XDG_RUNTIME_DIR="$heim"
export VORFUEHRUNG_BIN="$2" TMPDIR="$heim"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS GSETTINGS_BACKEND DISPLAY
schalter() { # get | set VALUE
  dbus-run-session -- gsettings "$1" org.gnome.desktop.interface toolkit-accessibility ${2:+"$2"} 2>/dev/null
}
schalter set true
[ "$(schalter get)" = true ]
ausgabe=$(/usr/bin/python3 "$1" auge 2>&1)
echo "$ausgabe"
grep -q '^• auge status: .*"bedienung": false' <<<"$ausgabe"
grep -q '^• auge anfragen bedienung: {"ok": true, "bedienung": true}' <<<"$ausgabe"
grep -Eq '^• auge baum: [1-9][0-9]* Elemente' <<<"$ausgabe"
