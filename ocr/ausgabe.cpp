#include "ocr/ausgabe.h"

#include "gemeinsam/json.h"

namespace ocr {

std::string fehlerZeile(std::string_view code) {
  gemeinsam::Json objekt = gemeinsam::Json::object();
  objekt["fehler"] = std::string(code);
  return gemeinsam::jsonText(objekt);
}

std::string seitenZeile(long long seite, std::string_view text, std::string_view fehler) {
  gemeinsam::Json objekt = gemeinsam::Json::object();
  objekt["seite"] = seite;
  objekt["text"] = std::string(text);
  if (!fehler.empty()) objekt["fehler"] = std::string(fehler);
  return gemeinsam::jsonText(objekt);
}

}  // namespace ocr
