// "status", "anfragen" and the secure-input test `sichereEingabe`.
#include "auge/befehle/befehle.h"
#include "auge/felder.h"
#include "auge/helfer.h"

namespace auge {

bool sichereEingabe(Kontext& kontext) {
  if (kontext.plattform.sichereEingabeAn()) return true;
  const auto fokus = kontext.plattform.fokusElement();
  if (!fokus || !*fokus) return false;
  return attrText(kontext, *fokus, "AXSubrole", 60) == "AXSecureTextField";
}

Json status(Kontext& kontext, const Json&) {
  Json antwort = erfolg();
  antwort["bildschirm"] = kontext.plattform.bildschirmErlaubt();
  antwort["bedienung"] = kontext.plattform.bedienungErlaubt();
  antwort["sichereEingabe"] = sichereEingabe(kontext);
  return antwort;
}

Json anfragen(Kontext& kontext, const Json& anfrage) {
  const auto recht = wortFeld(anfrage, "recht");
  if (!recht) return fehler("intern");
  Json antwort = erfolg();
  if (*recht == "bildschirm") {
    antwort["bildschirm"] = kontext.plattform.bildschirmAnfragen();
  } else if (*recht == "bedienung") {
    antwort["bedienung"] = kontext.plattform.bedienungAnfragen();
  } else {
    return fehler("eingabe");
  }
  return antwort;
}

}  // namespace auge
