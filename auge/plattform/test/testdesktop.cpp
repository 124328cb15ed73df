#include "auge/plattform/test/testdesktop.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace auge {

namespace {

TestElement* alsTest(const ElementRef& element) {
  return dynamic_cast<TestElement*>(element.get());
}

std::string kennungVon(const ElementRef& element) {
  const TestElement* e = alsTest(element);
  return e != nullptr ? e->kennung : std::string("?");
}

}  // namespace

std::shared_ptr<TestElement> TestElement::neuesKind(std::shared_ptr<TestElement> kind) {
  auto [it, neu] = attribute.try_emplace("AXChildren", Elemente{});
  if (auto* kinder = std::get_if<Elemente>(&it->second)) kinder->push_back(kind);
  return kind;
}

std::shared_ptr<TestElement> testElement(std::int32_t pid, std::string kennung, std::string rolle,
                                         std::string titel, Rechteck rahmen) {
  auto element = std::make_shared<TestElement>();
  element->kennung = std::move(kennung);
  element->pid = pid;
  if (!rolle.empty()) element->attribute["AXRole"] = std::move(rolle);
  if (!titel.empty()) element->attribute["AXTitle"] = std::move(titel);
  element->attribute["AXPosition"] = Punkt{rahmen.x, rahmen.y};
  element->attribute["AXSize"] = Groesse{rahmen.breite, rahmen.hoehe};
  return element;
}

TestDesktop::~TestDesktop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard sperre(threadsMu_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

std::shared_ptr<TestElement> TestDesktop::neueAnwendung(std::int32_t pid,
                                                        std::optional<std::string> bundle,
                                                        std::string fensterRolle) {
  auto anwendung = testElement(pid, "anwendung-" + std::to_string(pid), "AXApplication");
  auto fensterElement = testElement(pid, "fenster-" + std::to_string(pid), fensterRolle);
  anwendung->attribute["AXFocusedWindow"] = ElementRef(fensterElement);
  anwendung->attribute["AXWindows"] = Elemente{fensterElement};
  anwendungen[pid] = TestAnwendung{std::move(bundle), anwendung};
  return fensterElement;
}

bool TestDesktop::bildschirmErlaubt() { return bildschirm; }

bool TestDesktop::bildschirmAnfragen() {
  ++anfragenBildschirm;
  bildschirm = bildschirmNachAnfrage;
  return bildschirm;
}

bool TestDesktop::bedienungErlaubt() { return bedienung; }

bool TestDesktop::bedienungAnfragen() {
  ++anfragenBedienung;
  bedienung = bedienungNachAnfrage;
  return bedienung;
}

bool TestDesktop::sichereEingabeAn() { return sichereEingabe; }

std::expected<ElementRef, int> TestDesktop::fokusElement() {
  if (!fokus) return std::unexpected(axKeinWert);
  return fokus;
}

void TestDesktop::setzeStandardZeitlimit(double sekunden) { standardZeitlimit = sekunden; }

std::vector<FensterInfo> TestDesktop::fensterListe() { return fenster; }

std::optional<FensterInfo> TestDesktop::fensterInfo(std::uint32_t nummer) {
  const auto it = std::find_if(fenster.begin(), fenster.end(),
                               [&](const FensterInfo& f) { return f.nummer == nummer; });
  if (it == fenster.end()) return std::nullopt;
  return *it;
}

std::int32_t TestDesktop::vornPid() { return vorn; }

std::optional<std::string> TestDesktop::bundleKennung(std::int32_t pid) {
  const auto it = anwendungen.find(pid);
  if (it == anwendungen.end()) return std::nullopt;
  return it->second.bundle;
}

ElementRef TestDesktop::anwendungsElement(std::int32_t pid) {
  const auto it = anwendungen.find(pid);
  if (it != anwendungen.end() && it->second.element) return it->second.element;
  // Like the system, an element for any pid; it answers no attribute.
  return testElement(pid, "anwendung-" + std::to_string(pid), "AXApplication");
}

std::expected<AttributWert, int> TestDesktop::attribut(const ElementRef& element,
                                                       std::string_view name) {
  protokoll.push_back({kennungVon(element), "lesen", std::string(name)});
  zeit += lesezeit;
  TestElement* e = alsTest(element);
  if (e == nullptr) return std::unexpected(axUngueltigesElement);
  if (const auto f = e->lesefehler.find(name); f != e->lesefehler.end()) {
    return std::unexpected(f->second);
  }
  const auto it = e->attribute.find(name);
  if (it == e->attribute.end()) return std::unexpected(axAttributUnbekannt);
  return it->second;
}

void TestDesktop::setzeZeitlimit(const ElementRef& element, double sekunden) {
  if (TestElement* e = alsTest(element)) e->zeitlimit = sekunden;
}

bool TestDesktop::istSetzbar(const ElementRef& element, std::string_view name) {
  protokoll.push_back({kennungVon(element), "setzbar", std::string(name)});
  const TestElement* e = alsTest(element);
  return e != nullptr && e->setzbar.contains(name);
}

int TestDesktop::setzeAttribut(const ElementRef& element, std::string_view name,
                               const AttributWert& wert) {
  protokoll.push_back({kennungVon(element), "setzen", std::string(name)});
  TestElement* e = alsTest(element);
  if (e == nullptr) return axUngueltigesElement;
  if (const auto f = e->schreibfehler.find(name); f != e->schreibfehler.end()) return f->second;
  e->attribute[std::string(name)] = wert;
  return axErfolg;
}

int TestDesktop::fuehreAus(const ElementRef& element, std::string_view aktion) {
  protokoll.push_back({kennungVon(element), "aktion", std::string(aktion)});
  const TestElement* e = alsTest(element);
  if (e == nullptr) return axUngueltigesElement;
  const auto it = e->aktionen.find(aktion);
  return it == e->aktionen.end() ? axAktionUnbekannt : it->second;
}

std::int32_t TestDesktop::pidVon(const ElementRef& element) {
  const TestElement* e = alsTest(element);
  return e != nullptr ? e->pid : 0;
}

bool TestDesktop::hatBildschirmDienst() { return dienst; }

template <typename Antwort>
void TestDesktop::stelleZu(Zustellung art, std::function<void(Antwort)> fertig,
                           Antwort antwort) {
  if (art == Zustellung::nie) return;
  const auto warte = art == Zustellung::spaet ? verzoegerung : std::chrono::milliseconds(0);
  std::lock_guard sperre(threadsMu_);
  threads_.emplace_back([fertig = std::move(fertig), antwort = std::move(antwort), warte]() mutable {
    std::this_thread::sleep_for(warte);
    fertig(std::move(antwort));
  });
}

void TestDesktop::teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) {
  InhaltsAntwort antwort;
  antwort.fehler = inhaltsFehler;
  if (!inhaltsFehler) {
    for (const FensterInfo& f : fenster) {
      const std::uint32_t id = f.nummer.value_or(0);
      if (nichtImDienst.contains(id)) continue;
      DienstFenster d;
      d.id = id;
      const auto pid = dienstPid.find(id);
      d.anwendungsPid = pid != dienstPid.end() ? pid->second : f.besitzerPid;
      antwort.fenster.push_back(std::move(d));
    }
  }
  stelleZu(inhaltsZustellung, std::move(fertig), std::move(antwort));
}

FilterInfo TestDesktop::filterFuer(const DienstFenster& dienstFenster) {
  FilterInfo info;
  const auto aufnahmeIt = aufnahmen.find(dienstFenster.id);
  if (aufnahmeIt != aufnahmen.end()) {
    info.skala = aufnahmeIt->second.skala;
    if (aufnahmeIt->second.inhalt) {
      info.inhalt = *aufnahmeIt->second.inhalt;
      return info;
    }
  }
  if (const auto f = fensterInfo(dienstFenster.id); f && f->rahmen) info.inhalt = *f->rahmen;
  return info;
}

void TestDesktop::aufnahme(const DienstFenster& dienstFenster, const AufnahmeKonfig& konfig,
                           std::function<void(AufnahmeAntwort)> fertig) {
  konfigurationen.push_back(konfig);
  AufnahmeAntwort antwort;
  antwort.fehler = aufnahmeFehler;
  if (!aufnahmeFehler) {
    const auto it = aufnahmen.find(dienstFenster.id);
    if (it != aufnahmen.end()) antwort.bild = it->second.bild;
  }
  stelleZu(aufnahmeZustellung, std::move(fertig), std::move(antwort));
}

bool TestDesktop::werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) {
  struct stat info{};
  const bool da = ::stat(pfad.c_str(), &info) == 0;
  werkzeugAufrufe.push_back({nummer, pfad, da, da ? (info.st_mode & 07777) : mode_t{0}});
  if (!werkzeugStartbar) return false;
  const auto it = werkzeugBytes.find(nummer);
  std::ofstream datei(pfad, std::ios::binary | std::ios::trunc);
  if (it != werkzeugBytes.end()) datei << it->second;
  return true;
}

bool TestDesktop::tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                                 std::uint64_t flags) {
  if (tastenFehlerAb >= 0 && static_cast<int>(tasten.size()) >= tastenFehlerAb) return false;
  tasten.push_back({pid, tastenCode, gedrueckt, flags});
  return true;
}

double TestDesktop::uhr() {
  const double jetzt = zeit;
  zeit += uhrSchritt;
  return jetzt;
}

}  // namespace auge
