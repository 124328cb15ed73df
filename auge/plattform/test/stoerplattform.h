// A wrapper around any Plattform that runs a hook before each operation, so tests can make
// a chosen operation throw (or count calls) on top of a real or in-memory desktop.
// Used like the wrapped object: on the command thread only.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "auge/plattform/plattform.h"

namespace auge {

class StoerPlattform : public Plattform {
 private:
  Plattform& innen_;

  template <typename Methode, typename... Args>
  decltype(auto) weiter(std::string_view name, Methode methode, Args&&... args) {
    vorAufruf(name);
    return (innen_.*methode)(std::forward<Args>(args)...);
  }

 public:
  explicit StoerPlattform(Plattform& innen) : innen_(innen) {}

  // Called with the operation's name before it is forwarded; may throw.
  std::function<void(std::string_view)> vorAufruf = [](std::string_view) {};

  bool bildschirmErlaubt() override { return weiter("bildschirmErlaubt", &Plattform::bildschirmErlaubt); }
  bool bildschirmAnfragen() override { return weiter("bildschirmAnfragen", &Plattform::bildschirmAnfragen); }
  bool bedienungErlaubt() override { return weiter("bedienungErlaubt", &Plattform::bedienungErlaubt); }
  bool bedienungAnfragen() override { return weiter("bedienungAnfragen", &Plattform::bedienungAnfragen); }
  bool sichereEingabeAn() override { return weiter("sichereEingabeAn", &Plattform::sichereEingabeAn); }
  std::expected<ElementRef, int> fokusElement() override { return weiter("fokusElement", &Plattform::fokusElement); }
  void setzeStandardZeitlimit(double s) override { weiter("setzeStandardZeitlimit", &Plattform::setzeStandardZeitlimit, s); }
  std::vector<FensterInfo> fensterListe() override { return weiter("fensterListe", &Plattform::fensterListe); }
  std::optional<FensterInfo> fensterInfo(std::uint32_t n) override { return weiter("fensterInfo", &Plattform::fensterInfo, n); }
  std::int32_t vornPid() override { return weiter("vornPid", &Plattform::vornPid); }
  std::optional<std::string> bundleKennung(std::int32_t pid) override { return weiter("bundleKennung", &Plattform::bundleKennung, pid); }
  ElementRef anwendungsElement(std::int32_t pid) override { return weiter("anwendungsElement", &Plattform::anwendungsElement, pid); }
  std::expected<AttributWert, int> attribut(const ElementRef& e, std::string_view n) override { return weiter("attribut", &Plattform::attribut, e, n); }
  void setzeZeitlimit(const ElementRef& e, double s) override { weiter("setzeZeitlimit", &Plattform::setzeZeitlimit, e, s); }
  bool istSetzbar(const ElementRef& e, std::string_view n) override { return weiter("istSetzbar", &Plattform::istSetzbar, e, n); }
  int setzeAttribut(const ElementRef& e, std::string_view n, const AttributWert& w) override { return weiter("setzeAttribut", &Plattform::setzeAttribut, e, n, w); }
  int fuehreAus(const ElementRef& e, std::string_view a) override { return weiter("fuehreAus", &Plattform::fuehreAus, e, a); }
  std::int32_t pidVon(const ElementRef& e) override { return weiter("pidVon", &Plattform::pidVon, e); }
  bool hatBildschirmDienst() override { return weiter("hatBildschirmDienst", &Plattform::hatBildschirmDienst); }
  void teilbareInhalte(std::function<void(InhaltsAntwort)> f) override { weiter("teilbareInhalte", &Plattform::teilbareInhalte, std::move(f)); }
  FilterInfo filterFuer(const DienstFenster& f) override { return weiter("filterFuer", &Plattform::filterFuer, f); }
  void aufnahme(const DienstFenster& f, const AufnahmeKonfig& k, std::function<void(AufnahmeAntwort)> a) override { weiter("aufnahme", &Plattform::aufnahme, f, k, std::move(a)); }
  bool werkzeugAufnahme(std::uint32_t n, const std::string& p) override { return weiter("werkzeugAufnahme", &Plattform::werkzeugAufnahme, n, p); }
  bool tastenEreignis(std::int32_t pid, std::uint16_t c, bool g, std::uint64_t f) override { return weiter("tastenEreignis", &Plattform::tastenEreignis, pid, c, g, f); }
  double uhr() override { return weiter("uhr", &Plattform::uhr); }

};

}  // namespace auge
