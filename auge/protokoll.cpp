#include "auge/protokoll.h"

#include <exception>

#include "auge/befehle/befehle.h"
#include "auge/helfer.h"

namespace auge {

namespace {

// Nesting depth of JSON text, counted over brackets outside strings. The parser decides
// what is valid; this only keeps values shallow enough for the recursive steps after it.
bool flachGenug(std::string_view zeile) {
  int tiefe = 0;
  bool inString = false;
  bool escape = false;
  for (const char c : zeile) {
    if (inString) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++tiefe > maxTiefe) return false;
    } else if (c == ']' || c == '}') {
      --tiefe;
    }
  }
  return true;
}

using Befehl = Json (*)(Kontext&, const Json&);

struct Eintrag {
  std::string_view name;
  Befehl befehl;
};

constexpr Eintrag befehle[] = {
    {"status", &status}, {"anfragen", &anfragen}, {"fenster", &fenster}, {"foto", &foto},
    {"baum", &baum},     {"aktion", &aktion},     {"taste", &taste},
};

}  // namespace

Json fuehreBefehlAus(Kontext& kontext, const Json& anfrage) {
  const auto befehl = anfrage.find("befehl");
  if (befehl == anfrage.end() || !befehl->is_string()) return fehler("eingabe");
  const auto& name = befehl->get_ref<const std::string&>();
  for (const Eintrag& eintrag : befehle) {
    if (eintrag.name == name) {
      try {
        return eintrag.befehl(kontext, anfrage);
      } catch (...) {
        return fehler("intern");
      }
    }
  }
  return fehler("befehl");
}

std::string antwortText(const Json& antwort) {
  try {
    return gemeinsam::jsonText(antwort);
  } catch (...) {
    return std::string(internText);
  }
}

std::string bearbeiteZeile(Kontext& kontext, std::string_view zeile) {
  try {
    Json anfrage;
    if (!zeile.empty() && flachGenug(zeile)) {
      anfrage = Json::parse(zeile.begin(), zeile.end(), nullptr, false);
    }
    if (!anfrage.is_object()) return antwortText(fehler("eingabe"));
    Json antwort = fuehreBefehlAus(kontext, anfrage);
    if (const auto id = anfrage.find("id"); id != anfrage.end()) antwort["id"] = *id;
    return antwortText(antwort);
  } catch (...) {
    // Only memory exhaustion can get here; the reply then carries no "id".
    return std::string(internText);
  }
}

}  // namespace auge
