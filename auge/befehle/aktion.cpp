// "aktion": press, set, focus or scroll an element of the last tree walk.
#include "auge/befehle/befehle.h"
#include "auge/felder.h"
#include "auge/helfer.h"
#include "gemeinsam/utf8.h"

namespace auge {

namespace {

constexpr std::size_t maxWert = 500;

Json ausErgebnis(int code) {
  if (code == axErfolg) return erfolg();
  if (code == axApiAus) return fehler("recht_fehlt");
  return fehler("nicht_moeglich");
}

}  // namespace

Json aktion(Kontext& kontext, const Json& anfrage) {
  Plattform& plattform = kontext.plattform;
  const auto pid = pidFeld(anfrage, "pid");
  if (!pid) return fehler("intern");
  const auto art = wortFeld(anfrage, "art");
  const std::optional<std::string> eid = stringFeld(anfrage, "eid");

  if (istEigen(kontext, *pid)) return fehler("eigen");
  if (sichereEingabe(kontext)) return fehler("augen_zu");
  if (!eid) return fehler("element");
  const auto gefunden = kontext.cache.find(*eid);
  if (gefunden == kontext.cache.end()) return fehler("element");
  const ElementRef element = gefunden->second;
  if (plattform.pidVon(element) != *pid) return fehler("eigen");
  const std::string subrolle = attrText(kontext, element, "AXSubrole", 40).value_or("");

  // "art" is compared only now, so a non-string "art" fails here and not before the guards.
  if (!art) return fehler("intern");
  if (*art == "druecken") {
    int code = plattform.fuehreAus(element, "AXPress");
    if (code == axAktionUnbekannt) code = plattform.fuehreAus(element, "AXPick");
    if (code == axNichtAbschliessbar) return fehler("unklar");
    return ausErgebnis(code);
  }
  if (*art == "setzen") {
    const std::optional<std::string> wert = stringFeld(anfrage, "wert");
    if (subrolle == "AXSecureTextField") return fehler("passwort");
    if (!wert || gemeinsam::utf16Einheiten(*wert) > maxWert) return fehler("eingabe");
    if (!plattform.istSetzbar(element, "AXValue")) return fehler("nicht_setzbar");
    plattform.setzeAttribut(element, "AXFocused", true);
    return ausErgebnis(plattform.setzeAttribut(element, "AXValue", *wert));
  }
  if (*art == "fokus") return ausErgebnis(plattform.setzeAttribut(element, "AXFocused", true));
  if (*art == "scrollen") return ausErgebnis(plattform.fuehreAus(element, "AXScrollToVisible"));
  return fehler("eingabe");
}

}  // namespace auge
