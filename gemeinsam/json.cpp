#include "gemeinsam/json.h"

#include <map>


#include "gemeinsam/utf8.h"

namespace gemeinsam {

namespace {

void schreibe(const Json& wert, std::string& ziel) {
  switch (wert.type()) {
    case Json::value_t::object: {
      ziel.push_back('{');
      bool erstes = true;
      for (const auto& [schluessel, inhalt] : wert.items()) {
        if (!erstes) ziel.push_back(',');
        erstes = false;
        jsonString(schluessel, ziel);
        ziel.push_back(':');
        schreibe(inhalt, ziel);
      }
      ziel.push_back('}');
      return;
    }
    case Json::value_t::array: {
      ziel.push_back('[');
      bool erstes = true;
      for (const auto& element : wert) {
        if (!erstes) ziel.push_back(',');
        erstes = false;
        schreibe(element, ziel);
      }
      ziel.push_back(']');
      return;
    }
    case Json::value_t::string:
      jsonString(wert.get_ref<const std::string&>(), ziel);
      return;
    case Json::value_t::binary:
      // Not part of the suite's replies; written as null rather than guessed at.
      ziel += "null";
      return;
    default:
      // null, booleans and numbers have one text form that needs no escaping.
      ziel += wert.dump();
      return;
  }
}

}  // namespace

void jsonString(std::string_view text, std::string& ziel) {
  static constexpr char kHex[] = "0123456789abcdef";
  ziel.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const CodePunkt cp = dekodiere(text, pos);
    if (!cp.gueltig) {
      ziel += "\\ufffd";
    } else if (cp.punkt < 0x80) {
      const auto c = static_cast<char>(cp.punkt);
      switch (c) {
        case '"': ziel += "\\\""; break;
        case '\\': ziel += "\\\\"; break;
        case '\n': ziel += "\\n"; break;
        case '\r': ziel += "\\r"; break;
        case '\t': ziel += "\\t"; break;
        case '\b': ziel += "\\b"; break;
        case '\f': ziel += "\\f"; break;
        // Escaped so that a reply can never be read as markup by a page that embeds it.
        case '<': ziel += "\\u003c"; break;
        case '>': ziel += "\\u003e"; break;
        case '&': ziel += "\\u0026"; break;
        default:
          if (cp.punkt < 0x20) {
            ziel += "\\u00";
            ziel.push_back(kHex[cp.punkt >> 4]);
            ziel.push_back(kHex[cp.punkt & 0xF]);
          } else {
            ziel.push_back(c);
          }
      }
    } else if (cp.punkt == 0x2028 || cp.punkt == 0x2029) {
      // Line and paragraph separators end a line in JavaScript source.
      ziel += cp.punkt == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      ziel.append(text.substr(pos, cp.laenge));
    }
    pos += cp.laenge;
  }
  ziel.push_back('"');
}

std::string jsonText(const Json& wert) {
  std::string ziel;
  schreibe(wert, ziel);
  return ziel;
}

Json karte(std::initializer_list<std::pair<std::string, Json>> eintraege) {
  // std::string compares through char_traits<char>, which orders like memcmp: byte order.
  std::map<std::string, Json> sortiert;
  for (const auto& [schluessel, wert] : eintraege) sortiert.insert_or_assign(schluessel, wert);
  Json objekt = Json::object();
  for (auto& [schluessel, wert] : sortiert) objekt[schluessel] = std::move(wert);
  return objekt;
}

}  // namespace gemeinsam
