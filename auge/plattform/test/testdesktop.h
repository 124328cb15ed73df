// The in-memory desktop: windows, applications with bundle identifiers, element trees,
// action results, secure input, images, a settable clock and injected failures. It records
// what the core did to it (reads, writes, actions, key events, tool calls) for the tests.
// Configure it before a command runs; its methods run on the command thread, and the
// completions of the screenshot service on threads of its own that the destructor joins.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auge/plattform/plattform.h"

namespace auge {

class TestElement : public Element {
 public:
  std::string kennung;  // a name for the tests' records
  std::int32_t pid = 0;
  std::map<std::string, AttributWert, std::less<>> attribute;
  std::map<std::string, int, std::less<>> lesefehler;     // attribute → result code of a read
  std::map<std::string, int, std::less<>> aktionen;       // action → result code
  std::map<std::string, int, std::less<>> schreibfehler;  // attribute → result code of a write
  std::set<std::string, std::less<>> setzbar;
  double zeitlimit = 0;  // last messaging timeout set on this element

  // Appends a child to AXChildren (creating it) and returns the child.
  std::shared_ptr<TestElement> neuesKind(std::shared_ptr<TestElement> kind);
};

// A new element of `pid` with role, title, position and size set (an empty role is left out).
std::shared_ptr<TestElement> testElement(std::int32_t pid, std::string kennung,
                                         std::string rolle = "", std::string titel = "",
                                         Rechteck rahmen = {0, 0, 100, 20});

struct TestAnwendung {
  std::optional<std::string> bundle;
  std::shared_ptr<TestElement> element;  // the application element; none gives a bare one
};

// How the screenshot service delivers a completion.
enum class Zustellung { sofort, spaet, nie };

struct TestAufnahme {
  Bild bild;
  float skala = 1;
  std::optional<Rechteck> inhalt;  // content rectangle; none: the window's bounds
};

struct Zugriff {
  std::string element;  // kennung
  std::string art;      // "lesen", "setzen", "aktion", "setzbar"
  std::string name;
};

struct TastenEreignis {
  std::int32_t pid;
  std::uint16_t code;
  bool gedrueckt;
  std::uint64_t flags;
  bool operator==(const TastenEreignis&) const = default;
};

struct WerkzeugAufruf {
  std::uint32_t nummer;
  std::string pfad;
  bool dateiDa;         // the file existed when the tool was started
  mode_t modus;         // its permission bits then
};

class TestDesktop : public Plattform {
 public:
  TestDesktop() = default;
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;
  ~TestDesktop() override;

  // Permissions: the state, and the state after a request.
  bool bildschirm = true;
  bool bedienung = true;
  bool bildschirmNachAnfrage = true;
  bool bedienungNachAnfrage = true;
  int anfragenBildschirm = 0;
  int anfragenBedienung = 0;

  bool sichereEingabe = false;
  ElementRef fokus;
  std::optional<double> standardZeitlimit;

  std::vector<FensterInfo> fenster;
  std::int32_t vorn = 0;
  std::map<std::int32_t, TestAnwendung> anwendungen;

  // Screenshot service.
  bool dienst = true;
  std::optional<long> inhaltsFehler;
  std::set<std::uint32_t> nichtImDienst;
  std::map<std::uint32_t, std::optional<std::int32_t>> dienstPid;  // overrides the window's pid
  std::map<std::uint32_t, TestAufnahme> aufnahmen;
  std::optional<long> aufnahmeFehler;
  Zustellung inhaltsZustellung = Zustellung::sofort;
  Zustellung aufnahmeZustellung = Zustellung::sofort;
  std::chrono::milliseconds verzoegerung{200};  // of a late completion
  std::vector<AufnahmeKonfig> konfigurationen;

  // Command-line tool: the bytes it writes per window.
  bool werkzeugStartbar = true;
  std::map<std::uint32_t, std::string> werkzeugBytes;
  std::vector<WerkzeugAufruf> werkzeugAufrufe;

  // Keys: the events sent, and the index of the first event that cannot be created.
  std::vector<TastenEreignis> tasten;
  int tastenFehlerAb = -1;

  std::vector<Zugriff> protokoll;

  // Clock: each call of uhr() adds uhrSchritt, each attribute read adds lesezeit.
  double zeit = 1000;
  double uhrSchritt = 0;
  double lesezeit = 0;

  // Adds an application with a window element (AXFocusedWindow and AXWindows) and returns
  // the window element.
  std::shared_ptr<TestElement> neueAnwendung(std::int32_t pid, std::optional<std::string> bundle,
                                             std::string fensterRolle = "AXWindow");

  bool bildschirmErlaubt() override;
  bool bildschirmAnfragen() override;
  bool bedienungErlaubt() override;
  bool bedienungAnfragen() override;
  bool sichereEingabeAn() override;
  std::expected<ElementRef, int> fokusElement() override;
  void setzeStandardZeitlimit(double sekunden) override;
  std::vector<FensterInfo> fensterListe() override;
  std::optional<FensterInfo> fensterInfo(std::uint32_t nummer) override;
  std::int32_t vornPid() override;
  std::optional<std::string> bundleKennung(std::int32_t pid) override;
  ElementRef anwendungsElement(std::int32_t pid) override;
  std::expected<AttributWert, int> attribut(const ElementRef& element,
                                            std::string_view name) override;
  void setzeZeitlimit(const ElementRef& element, double sekunden) override;
  bool istSetzbar(const ElementRef& element, std::string_view name) override;
  int setzeAttribut(const ElementRef& element, std::string_view name,
                    const AttributWert& wert) override;
  int fuehreAus(const ElementRef& element, std::string_view aktion) override;
  std::int32_t pidVon(const ElementRef& element) override;
  bool hatBildschirmDienst() override;
  void teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) override;
  FilterInfo filterFuer(const DienstFenster& fenster) override;
  void aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                std::function<void(AufnahmeAntwort)> fertig) override;
  bool werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) override;
  bool tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                      std::uint64_t flags) override;
  double uhr() override;

 private:
  template <typename Antwort>
  void stelleZu(Zustellung art, std::function<void(Antwort)> fertig, Antwort antwort);

  std::mutex threadsMu_;
  std::vector<std::thread> threads_;
};

}  // namespace auge
