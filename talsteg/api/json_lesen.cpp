// leseJSON and leseJSONWert: the first JSON value of a request body, at most 64 KiB of it.
#include <string>

#include "gemeinsam/utf8.h"
#include "talsteg/api/anfrage.h"

namespace talsteg {

namespace {

constexpr std::size_t kHoechstens = 65536;
constexpr std::size_t kTiefe = 10000;  // nesting beyond this is refused, not recursed into

using Json = gemeinsam::Json;

// The DOM builder of the JSON library with a limit on nesting and the error text kept.
class BegrenzterLeser {
 public:
  explicit BegrenzterLeser(Json& ziel) : dom_(ziel, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool b) { return dom_.boolean(b); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& s) { return dom_.string(s); }
  bool binary(Json::binary_t& b) { return dom_.binary(b); }
  bool start_object(std::size_t n) { return tiefer() && dom_.start_object(n); }
  bool key(Json::string_t& s) { return dom_.key(s); }
  bool end_object() {
    --tiefe_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return tiefer() && dom_.start_array(n); }
  bool end_array() {
    --tiefe_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fehler) {
    if (text_.empty()) text_ = fehler.what();
    return false;
  }

  const std::string& text() const { return text_; }

 private:
  bool tiefer() {
    if (++tiefe_ > kTiefe) {
      text_ = "JSON zu tief verschachtelt";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t tiefe_ = 0;
  std::string text_;
};

// Bytes that are not valid UTF-8 become U+FFFD, as a lenient decoder reads them in strings.
std::string ersetzeUngueltiges(std::string_view text) {
  std::string ziel;
  ziel.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto schritt = gemeinsam::dekodiere(text, i);
    if (schritt.gueltig) {
      ziel.append(text.substr(i, schritt.laenge));
    } else {
      ziel.append("\xEF\xBF\xBD");
    }
    i += schritt.laenge;
  }
  return ziel;
}

const char* typName(const Json& wert) {
  switch (wert.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

std::expected<gemeinsam::Json, std::string> leseJSONWert(Anfrage& anfrage) {
  const auto art = kopf(anfrage, "Content-Type");
  if (!art || !art->starts_with("application/json")) {
    return std::unexpected(std::string("JSON erforderlich"));
  }
  if (!anfrage.leseKoerper) return std::unexpected(std::string("kein Körper"));
  auto koerper = anfrage.leseKoerper(kHoechstens);
  if (!koerper) return std::unexpected(koerper.error());
  const std::string text = ersetzeUngueltiges(*koerper);
  Json wert;
  BegrenzterLeser leser(wert);
  // Not strict: the first value counts, whatever follows it is ignored.
  const bool gut = Json::sax_parse(text, &leser, nlohmann::detail::input_format_t::json, false);
  if (!gut) {
    return std::unexpected(leser.text().empty() ? std::string("JSON unlesbar") : leser.text());
  }
  return wert;
}

std::optional<std::string> leseJSON(Anfrage& anfrage, std::initializer_list<JsonFeld> felder) {
  auto wert = leseJSONWert(anfrage);
  if (!wert) return wert.error();
  if (wert->is_null()) return std::nullopt;
  if (!wert->is_object()) {
    return std::string("json: cannot unmarshal ") + typName(*wert) + " into an object";
  }
  for (const auto& [schluessel, inhalt] : wert->items()) {
    // An exact match wins over one that differs only in letter case.
    const JsonFeld* treffer = nullptr;
    for (const auto& feld : felder) {
      if (feld.name == schluessel) {
        treffer = &feld;
        break;
      }
    }
    if (treffer == nullptr) {
      for (const auto& feld : felder) {
        if (gleichOhneFall(feld.name, schluessel)) {
          treffer = &feld;
          break;
        }
      }
    }
    if (treffer == nullptr || inhalt.is_null()) continue;
    if (!inhalt.is_string()) {
      return std::string("json: cannot unmarshal ") + typName(inhalt) + " into field " +
             std::string(treffer->name) + " of type string";
    }
    if (treffer->text != nullptr) *treffer->text = inhalt.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace talsteg
