// What one tree walk will read from one program, fetched ahead in bulk: the program's objects
// from its accessibility cache (org.a11y.atspi.Cache GetItems: child count, interfaces, name,
// role, description and states of every object it has, in one call); the children of the
// window's objects level by level, each level's calls at once (the cache's child indices do
// not always match the order a parent lists its children in, and toolkits leave objects out
// until someone asks); then the per-element reads the walk makes (extents, texts, values,
// label relations). All calls are asynchronous on one sd-bus connection, their replies
// collected as they arrive. Built by Zugang on the command thread for one walk and read
// there; plain data.
#pragma once

#include <atspi/atspi.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "auge/plattform/plattform.h"
#include "auge/plattform/atspi/atspi_objekt.h"

namespace auge::atspi {

// One object as the cache reports it, and what was read ahead for it (none: not read).
struct VorratEintrag {
  std::string eltern;
  int index = -1;
  int kinderZahl = 0;
  bool komponente = false;  // the Component interface (extents)
  bool textSchnittstelle = false;
  bool wertSchnittstelle = false;
  std::string name;
  std::string beschreibung;
  AtspiRole rolle = ATSPI_ROLE_INVALID;
  std::uint64_t zustaende = 0;
  std::vector<std::string> kinder;  // paths by index; "" where the cache has no object
  bool kinderVollstaendig = false;

  std::optional<std::expected<Rechteck, int>> lage;
  std::optional<std::expected<int, int>> zeichenZahl;
  std::optional<std::expected<std::string, int>> text;
  std::optional<std::expected<double, int>> zahl;
  std::optional<std::expected<std::string, int>> etikett;  // path of the label, "" for none
};

struct Vorrat {
  std::string bus;                 // the program's name on the accessibility bus
  GRef<AtspiAccessible> wurzel;    // the walk's window as libatspi holds it
  std::string wurzelPfad;          // and its path
  std::optional<Punkt> versatz;    // added to the extents read ahead; none: place unknown
  bool gueltig = true;             // false once the walk it was read for has ended
  bool zeitUeberschritten = false; // a call got no answer in time: the program hangs
  std::unordered_map<std::string, VorratEintrag> eintraege;

  const VorratEintrag* finde(const std::string& pfad) const;
  bool hat(const VorratEintrag& e, AtspiStateType zustand) const {
    return zustand < 64 && (e.zustaende >> zustand & 1U) != 0;
  }
  // Child indices from the window down to the object; none when it is not below the window.
  std::optional<std::vector<int>> indexPfad(const std::string& pfad) const;
  // The entry inside an editable combo box among its first eight children ("" when none);
  // none when the cache lacks one of them.
  std::optional<std::string> textKind(const VorratEintrag& e) const;
  // The children a walk lists (on screen, without a combo box's entry); none on a gap.
  std::optional<std::vector<std::string>> sichtbareKinder(const VorratEintrag& e) const;
};

// Reads the cache of the program `busName` and ahead what a walk from `fensterPfad` will ask
// for. Every call waits at most `zeitMs`; waiting ends at the clock value `frist` (reads not
// answered by then stay unread). None when the program offers no cache or the window is not
// in it.
std::shared_ptr<Vorrat> fuelleVorrat(sd_bus* leitung, const std::string& busName,
                                     const std::string& fensterPfad, int zeitMs, double frist);

}  // namespace auge::atspi
