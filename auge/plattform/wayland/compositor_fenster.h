// What the backends that take their windows from the compositor (sway's IPC, KWin's window
// management) share: the window list's entry for one of the compositor's window records, and
// the record of the program's window that the accessibility bus describes. A record has `id`,
// `pid`, `anwendung`, `titel` and `rahmen` (a place, or an optional one). Free functions.
#pragma once

#include <optional>
#include <vector>

#include "auge/plattform/plattform.h"
#include "auge/plattform/atspi/zugang.h"
#include "auge/plattform/wayland/programmname.h"

namespace auge::wayland {

template <class Fenster>
FensterInfo fensterEintrag(const Fenster& f) {
  FensterInfo info;
  info.nummer = f.id;
  info.rahmen = f.rahmen;
  info.ebene = 0;
  info.alpha = 1.0;
  info.besitzerPid = f.pid;
  info.besitzerName = programmNameVon(f.pid);
  if (!info.besitzerName && !f.anwendung.empty()) info.besitzerName = f.anwendung;
  info.titel = f.titel;
  return info;
}

// The program's window with the title; the only window of the program when no title fits (a
// title may change between the two reads, and GTK leaves the title of some windows out of the
// accessibility bus). None when that does not name one window.
template <class Fenster>
std::optional<Fenster> fensterDesProgramms(const std::vector<Fenster>& liste,
                                           const atspi::FensterAngabe& angabe) {
  std::optional<Fenster> treffer;
  int zahl = 0;
  for (const Fenster& f : liste) {
    if (!f.pid || *f.pid != angabe.pid) continue;
    if (f.titel == angabe.titel) return f;
    treffer = f;
    ++zahl;
  }
  if (zahl != 1) return std::nullopt;
  return treffer;
}

}  // namespace auge::wayland
