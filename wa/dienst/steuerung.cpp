#include "wa/dienst/steuerung.h"

namespace wa::dienst {

Json antwort(const Json* id, const std::expected<Json, Fehler>& ergebnis) {
  Json ziel = Json::object();
  if (id) ziel["id"] = *id;
  if (ergebnis) {
    ziel["ok"] = true;
    if (ergebnis->is_object()) {
      for (const auto& [schluessel, wert] : ergebnis->items()) {
        if (schluessel != "id" && schluessel != "ok") ziel[schluessel] = wert;
      }
    }
  } else {
    ziel["ok"] = false;
    ziel["fehler"] = ergebnis.error().wort;
    ziel["text"] = ergebnis.error().text;
  }
  return ziel;
}

std::string bearbeiteZeile(std::string_view zeile, const Ausfuehrer& ausfuehren) {
  Json anfrage = Json::parse(zeile, nullptr, false);
  if (anfrage.is_discarded()) {
    return gemeinsam::jsonText(antwort(
        nullptr, std::unexpected(Fehler{"eingabe", "Die Zeile ist kein lesbares JSON."})));
  }
  const Json* id = nullptr;
  if (anfrage.is_object()) {
    auto it = anfrage.find("id");
    if (it != anfrage.end()) id = &*it;
  }
  auto befehl = leseBefehl(anfrage);
  if (!befehl) return gemeinsam::jsonText(antwort(id, std::unexpected(befehl.error())));
  return gemeinsam::jsonText(antwort(id, ausfuehren(*befehl)));
}

}  // namespace wa::dienst
