// Access to the accessibility bus (AT-SPI2): finding it, its on/off switch, applications by
// process id, attribute reads, settable queries, writes and actions, each call bounded by a
// timeout. Owned by X11Plattform; command thread only (libatspi is not thread-safe).
//
// A tree walk can be read ahead in bulk (vorLauf/nachLauf): the program's accessibility cache
// and the walk's per-element reads, sent concurrently on a GDBus connection of its own: the
// program's direct connection where it offers one (direkt.h), the accessibility bus
// otherwise. Reads during the walk are answered from that stock where it has them and live
// otherwise, with the same values; a program without a cache is walked live.
//
// A program that lets a call run into its timeout is treated as hanging for a short while:
// further calls to it fail at once instead of each waiting out its own timeout, so that a
// command on a hung program still answers within its limits.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auge/plattform/plattform.h"
#include "auge/plattform/atspi/atspi_objekt.h"
#include "auge/plattform/atspi/direkt.h"
#include "auge/plattform/atspi/leitung.h"
#include "auge/plattform/atspi/vorrat.h"

namespace auge::atspi {

// A program's top-level window as the accessibility bus reports it: its process, its title
// and its extents as the program gives them.
struct FensterAngabe {
  std::int32_t pid = 0;
  std::string titel;
  bool aktiv = false;  // the window holds the program's focus (state active)
  Rechteck lage;
  // Where the window's children lie together, in the same coordinates: a program that draws
  // its own frame and shadow has its visible window there. None when it has no children
  // with extents.
  std::optional<Rechteck> inhalt;
};

// Where programs report extents relative to their own window (as on Wayland, where no program
// knows its place on screen), the backend tells what to add to the extents of that window's
// elements to make them screen coordinates: the window's origin from the compositor, minus
// the margin the program draws around its window itself. None when the window is unknown.
using Versatz = std::function<std::optional<Punkt>(const FensterAngabe&)>;

class Zugang {
 public:
  Zugang();
  ~Zugang();
  Zugang(const Zugang&) = delete;
  Zugang& operator=(const Zugang&) = delete;

  // Whether the accessibility bus answers (connects on first use).
  bool erreichbar();
  // org.a11y.Status IsEnabled on the session bus.
  bool eingeschaltet();
  // Switches IsEnabled on where the desktop allows it; what the bus reports afterwards.
  bool einschalten();

  // Default timeout of every call, in seconds; an element may carry its own.
  void setzeStandard(double sekunden) { standard_ = sekunden; }
  // Extents are window-relative from now on and turned into screen coordinates by `v`.
  void setzeVersatz(Versatz v) { versatz_ = std::move(v); }
  // Hands the bus messages that arrived meanwhile (events that keep libatspi's cache
  // current) to libatspi. Cheap when nothing is pending.
  void pumpe();

  // The application with this process id; an element that fails every read when no
  // application on the bus has the pid.
  ElementRef anwendung(std::int32_t pid);
  // The top-level windows on screen of every application on the bus, with their extents as
  // the programs report them; for desktops whose compositor lists no windows to programs.
  // Programs that hang are left out.
  std::vector<FensterAngabe> alleFenster();
  // The focused element inside the application with this pid.
  std::expected<ElementRef, int> fokus(std::int32_t pid);

  std::expected<AttributWert, int> attribut(AtspiElement& e, std::string_view name);
  bool istSetzbar(const AtspiElement& e, std::string_view name);
  int setze(const AtspiElement& e, std::string_view name, const AttributWert& wert);
  int fuehreAus(const AtspiElement& e, std::string_view aktion);
  std::int32_t pid(const AtspiElement& e);

  // The walk below `fenster` begins (its time ends at the clock value `frist`) and ends.
  void vorLauf(AtspiElement& fenster, double frist);
  void nachLauf();
  // Whether walks are read ahead in bulk (on by default); whether the last one was.
  void setzeBuendeln(bool an) { buendeln_ = an; }
  bool letzterLaufGebuendelt() const { return gebuendelt_; }
  // Whether bulk reads use the programs' direct connections where offered (on by default);
  // whether the last walk did; how many direct connections are open.
  void setzeDirekt(bool an) { direktAn_ = an; }
  bool letzterLaufDirekt() const { return direkt_; }
  std::size_t direktOffen() const { return direkte_.offen(); }

 private:
  bool verbinde();
  // The session bus, connected on first use and again after it closed; null when none answers.
  GDBusConnection* sitzung();
  std::optional<std::int32_t> pidVon(AtspiAccessible* anwendung);
  // Calls tu for each program the accessibility bus lists (at most hoechstAnwendungen), in its
  // order, until tu returns false; calls nothing when the bus cannot be reached.
  void jedeAnwendung(const std::function<bool(GRef<AtspiAccessible>&)>& tu);
  bool haengt(AtspiAccessible* objekt);
  bool haengt(const std::string& busName);
  // The GDBus connection to the accessibility bus, which keeps the programs' caches alive and
  // finds their direct addresses; null when there is none.
  GDBusConnection* atspiBus();
  // The connection to the accessibility bus for bulk reads of programs without a direct one;
  // null when there is none.
  sd_bus* atspiLeitung();
  // Gives an element of a bulk-read walk its AT-SPI object; false when it is gone.
  bool aufloesen(const AtspiElement& e);
  // A read answered from the walk's stock; none when the stock does not hold it.
  std::optional<std::expected<AttributWert, int>> ausVorrat(AtspiElement& e,
                                                             std::string_view name);
  ElementRef vorratElement(const std::shared_ptr<Vorrat>& v, const std::string& pfad,
                           std::vector<int> indexPfad);
  // Sets libatspi's timeout for a call on the element; false when its program hangs.
  bool vorRuf(const AtspiElement& e);
  void nachRuf(AtspiAccessible* objekt, const GFehler& fehler);

  std::expected<AttributWert, int> lies(AtspiElement& e, std::string_view name);
  std::expected<AtspiRole, int> rolleVon(AtspiElement& e);
  bool hatZustand(AtspiElement& e, AtspiStateType zustand);
  std::expected<Rechteck, int> ausdehnung(AtspiElement& e);
  // The extents as the program reports them.
  std::expected<Rechteck, int> roheAusdehnung(AtspiAccessible* o);
  // What the hook adds to the extents of elements of the top-level window `o` is in (0, 0
  // without hook); none when the window's place is unknown.
  std::optional<Punkt> versatzFuer(AtspiAccessible* o);
  std::expected<Elemente, int> kinder(AtspiElement& e, bool nurFenster);
  std::expected<ElementRef, int> fokusIn(AtspiElement& fenster);
  ElementRef neu(GRef<AtspiAccessible> objekt);

  GRef<GDBusConnection> sitzung_;
  GRef<GDBusConnection> atspiBus_;
  Leitung atspiLeitung_;
  Direktverbindungen direkte_;
  std::shared_ptr<Vorrat> vorrat_;
  bool direktAn_ = true;
  bool direkt_ = false;
  bool buendeln_ = true;
  bool gebuendelt_ = false;
  bool versucht_ = false;
  double naechsterVersuch_ = 0;
  bool verbunden_ = false;
  double standard_ = 2.0;
  std::unordered_map<std::string, double> haengtBis_;            // bus name → clock
  std::unordered_map<std::string, std::int32_t> pids_;           // bus name → pid
  // The extents of the element read last: the walk asks for position and size in a row.
  GRef<AtspiAccessible> lageVon_;
  Rechteck lage_;
  double lageZeit_ = 0;
  double gepumpt_ = 0;
  Versatz versatz_;
  // The hook's answer for the top-level window asked last, good for a moment.
  GRef<AtspiAccessible> versatzVon_;
  std::optional<Punkt> versatzWert_;
  double versatzZeit_ = 0;
};

}  // namespace auge::atspi
