// The seam between `auge`'s platform-free core and the desktop it observes and operates.
// One abstract interface, `Plattform`, with an in-memory backend for tests and a real one per
// system. Owned by the program's start-up for the life of the process. Every method is called
// on the command thread only; the completions of the screenshot service run on other threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace auge {

// A bitmap: rows top to bottom, pixels left to right, no padding between rows.
// kanaele 1 = grey, 3 = RGB, 4 = RGBX (the fourth byte is ignored).
// REQUIRES: pixel.size() == breite * hoehe * kanaele.
struct Bild {
  int breite = 0;
  int hoehe = 0;
  int kanaele = 3;
  std::vector<std::uint8_t> pixel;
};

// Screen geometry in points, origin at the top left of the main screen.
struct Punkt {
  double x = 0;
  double y = 0;
};
struct Groesse {
  double breite = 0;
  double hoehe = 0;
};
struct Rechteck {
  double x = 0;
  double y = 0;
  double breite = 0;
  double hoehe = 0;
};

// An accessibility element. Backends derive from it; the core only passes handles around.
// A handle keeps its element valid for as long as it is held (the cache relies on that).
class Element {
 public:
  virtual ~Element() = default;
};
using ElementRef = std::shared_ptr<Element>;
using Elemente = std::vector<ElementRef>;

// The value of one attribute. std::monostate is a value of a type the core does not read
// (a range, a URL, ...); double is a number (a slider's value). An element-valued attribute
// that holds no element is a failed read (axKeinWert), never a null ElementRef.
using AttributWert =
    std::variant<std::monostate, std::string, bool, double, Elemente, ElementRef, Punkt, Groesse>;

// Accessibility result codes, as the accessibility API numbers them.
inline constexpr int axErfolg = 0;
inline constexpr int axFehler = -25200;
inline constexpr int axUngueltigesElement = -25202;
inline constexpr int axNichtAbschliessbar = -25204;
inline constexpr int axAttributUnbekannt = -25205;
inline constexpr int axAktionUnbekannt = -25206;
inline constexpr int axApiAus = -25211;
inline constexpr int axKeinWert = -25212;

// Error code of the screenshot service when the user declined the capture.
inline constexpr long scAbgelehnt = -3801;

// Modifier flags of keyboard events.
inline constexpr std::uint64_t flagUmschalt = 0x20000;
inline constexpr std::uint64_t flagBefehl = 0x100000;

// One window description of the window list. A member the system left out is none.
struct FensterInfo {
  std::optional<std::int64_t> ebene;         // window layer; 0 is the normal layer
  std::optional<double> alpha;               // 0 = invisible
  std::optional<std::int32_t> besitzerPid;   // owning process
  std::optional<Rechteck> rahmen;            // bounds in points; none when unreadable
  std::optional<std::uint32_t> nummer;       // window number, the "fid" of the protocol
  std::optional<std::string> besitzerName;   // owning program's name
  std::optional<std::string> titel;          // window title
};

// A window as the screenshot service lists it. `griff` is the backend's own handle (may be
// empty); the core only passes it back to `filterFuer` and `aufnahme`.
struct DienstFenster {
  std::uint32_t id = 0;
  std::optional<std::int32_t> anwendungsPid;  // none when the window has no owning application
  std::shared_ptr<void> griff;
};

// Answer of the shareable-content request: an error code, or the on-screen windows.
struct InhaltsAntwort {
  std::optional<long> fehler;
  std::vector<DienstFenster> fenster;
};

// What a filter for one window alone reports: pixels per point (0 when unknown) and the
// content rectangle in points.
struct FilterInfo {
  float skala = 0;
  Rechteck inhalt;
};

// Stream configuration of one capture.
struct AufnahmeKonfig {
  int breite = 0;  // pixels
  int hoehe = 0;   // pixels
  bool zeigeZeiger = false;
  bool ohneSchatten = true;
};

// Answer of the capture request: an image when one came, and the error code when there was one.
struct AufnahmeAntwort {
  std::optional<Bild> bild;
  std::optional<long> fehler;
};

class Plattform {
 public:
  virtual ~Plattform() = default;

  // Permissions. "bildschirm" = screen recording, "bedienung" = accessibility control.
  virtual bool bildschirmErlaubt() = 0;   // without prompting
  virtual bool bildschirmAnfragen() = 0;  // may prompt; whether it is granted afterwards
  virtual bool bedienungErlaubt() = 0;    // the process is trusted, without prompting
  virtual bool bedienungAnfragen() = 0;   // prompts when not trusted; whether it is trusted

  // Whether any process has secure keyboard input switched on.
  virtual bool sichereEingabeAn() = 0;

  // The system-wide focused element (AXFocusedUIElement); an error code when the read fails
  // or there is no focused element.
  virtual std::expected<ElementRef, int> fokusElement() = 0;

  // The default messaging timeout in seconds for every accessibility call of the process.
  virtual void setzeStandardZeitlimit(double sekunden) = 0;

  // On-screen windows without desktop elements, front to back; empty when the system has none.
  virtual std::vector<FensterInfo> fensterListe() = 0;

  // The description of one window by its number; none when it does not exist.
  virtual std::optional<FensterInfo> fensterInfo(std::uint32_t nummer) = 0;

  // Process id of the frontmost application, 0 when there is none.
  virtual std::int32_t vornPid() = 0;

  // Bundle identifier (on Linux the application id) of the running application with this
  // pid; none when no application has the pid or it has no identifier.
  virtual std::optional<std::string> bundleKennung(std::int32_t pid) = 0;

  // Accessibility elements.
  virtual ElementRef anwendungsElement(std::int32_t pid) = 0;
  // Reads one attribute by name ("AXRole", "AXChildren", ...): the value or a result code.
  virtual std::expected<AttributWert, int> attribut(const ElementRef& element,
                                                    std::string_view name) = 0;
  // Timeout in seconds of the calls made on this one element.
  virtual void setzeZeitlimit(const ElementRef& element, double sekunden) = 0;
  // Whether the attribute can be set; a failed query is false.
  virtual bool istSetzbar(const ElementRef& element, std::string_view name) = 0;
  // Sets an attribute (AXFocused with a bool, AXValue with a string); a result code.
  virtual int setzeAttribut(const ElementRef& element, std::string_view name,
                            const AttributWert& wert) = 0;
  // Performs a named action ("AXPress", "AXPick", "AXScrollToVisible"); a result code.
  virtual int fuehreAus(const ElementRef& element, std::string_view aktion) = 0;
  // Process id of the program that owns the element; 0 when the call fails.
  virtual std::int32_t pidVon(const ElementRef& element) = 0;

  // A tree walk from `wurzel` begins; it reads until the clock passes `frist`. A backend may
  // read ahead in bulk what the walk will ask for; every read still answers what a single
  // read would. `nachLauf` ends the walk: later reads of its elements go to the program.
  virtual void vorLauf(const ElementRef& /*wurzel*/, double /*frist*/) {}
  virtual void nachLauf() {}

  // Capture through the screenshot service (true when the system has it).
  virtual bool hatBildschirmDienst() = 0;
  // Asks for the shareable content (on-screen windows, no desktop windows). `fertig` is
  // called exactly once, on a thread of the service's own, possibly after the caller stopped
  // waiting; it must not be called after the Plattform is destroyed.
  virtual void teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) = 0;
  // The filter for one window alone.
  virtual FilterInfo filterFuer(const DienstFenster& fenster) = 0;
  // Asks for one image of the window; `fertig` as for `teilbareInhalte`.
  virtual void aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                        std::function<void(AufnahmeAntwort)> fertig) = 0;

  // Capture through the command-line tool: writes the window at full resolution as an image
  // file (JPEG) into the existing file `pfad` and returns when the tool has ended. False when
  // the tool could not be started. Nothing reaches standard output or standard error.
  virtual bool werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) = 0;

  // Creates a keyboard event for a virtual key code (key down or key up), sets its flags to
  // exactly `flags` and posts it to the process. False when the event could not be created.
  virtual bool tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                              std::uint64_t flags) = 0;

  // Monotonic clock in seconds.
  virtual double uhr() = 0;
};

}  // namespace auge
