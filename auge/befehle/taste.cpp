// "taste": one key press from a fixed table, posted to one process.
#include <map>

#include "auge/befehle/befehle.h"
#include "auge/felder.h"
#include "auge/helfer.h"

namespace auge {

namespace {

struct Taste {
  std::uint16_t code;
  int umschalter;  // 0 none, 1 shift, 2 command
};

const std::map<std::string, Taste, std::less<>>& tastenKarte() {
  static const std::map<std::string, Taste, std::less<>> karte = {
      {"tab", {48, 0}},          {"umschalt-tab", {48, 1}}, {"pfeil-hoch", {126, 0}},
      {"pfeil-runter", {125, 0}}, {"pfeil-links", {123, 0}}, {"pfeil-rechts", {124, 0}},
      {"pos1", {115, 0}},        {"ende", {119, 0}},        {"bild-auf", {116, 0}},
      {"bild-ab", {121, 0}},     {"cmd-s", {1, 2}},         {"cmd-z", {6, 2}},
      {"cmd-f", {3, 2}},
  };
  return karte;
}

std::uint64_t flagsFuer(int umschalter) {
  switch (umschalter) {
    case 1: return flagUmschalt;
    case 2: return flagBefehl;
    default: return 0;
  }
}

}  // namespace

Json taste(Kontext& kontext, const Json& anfrage) {
  Plattform& plattform = kontext.plattform;
  const auto pid = pidFeld(anfrage, "pid");
  if (!pid) return fehler("intern");
  const std::optional<std::string> name = stringFeld(anfrage, "taste");

  const auto& karte = tastenKarte();
  const auto eintrag = name ? karte.find(*name) : karte.end();
  if (eintrag == karte.end()) return fehler("taste");
  if (istEigen(kontext, *pid)) return fehler("eigen");
  if (sichereEingabe(kontext)) return fehler("augen_zu");
  if (!plattform.bedienungErlaubt()) return fehler("recht_fehlt");

  const Taste t = eintrag->second;
  const std::uint64_t flags = flagsFuer(t.umschalter);
  if (!plattform.tastenEreignis(*pid, t.code, true, flags)) return fehler("nicht_moeglich");
  if (!plattform.tastenEreignis(*pid, t.code, false, flags)) return fehler("nicht_moeglich");
  return erfolg();
}

}  // namespace auge
