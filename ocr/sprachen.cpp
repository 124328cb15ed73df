#include "ocr/sprachen.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ocr {
namespace {

// ISO 639-1 codes of the languages Tesseract has common models for, and those models.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> modelle{{
    {"ar", "ara"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "ces"}, {"da", "dan"}, {"de", "deu"},
    {"el", "ell"}, {"en", "eng"}, {"es", "spa"}, {"et", "est"}, {"fi", "fin"}, {"fr", "fra"},
    {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"id", "ind"}, {"it", "ita"},
    {"ja", "jpn"}, {"ko", "kor"}, {"lt", "lit"}, {"lv", "lav"}, {"nb", "nor"}, {"nl", "nld"},
    {"no", "nor"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"}, {"ru", "rus"}, {"sk", "slk"},
    {"sl", "slv"}, {"sr", "srp"}, {"sv", "swe"}, {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"},
}};

std::string klein(std::string_view text) {
  std::string ergebnis(text);
  for (char& c : ergebnis) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ergebnis;
}

bool istDatei(const std::filesystem::path& pfad) {
  std::error_code fehler;
  return std::filesystem::is_regular_file(pfad, fehler);
}

bool haeltModelle(const std::filesystem::path& ordner) {
  std::error_code fehler;
  for (std::filesystem::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    if (it->path().extension() == ".traineddata") return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> modellFuer(std::string_view tag) {
  const std::string ganz = klein(tag);
  const std::string sprache = ganz.substr(0, ganz.find_first_of("-_"));
  if (sprache == "zh") {
    const bool traditionell = ganz.find("hant") != std::string::npos || ganz.ends_with("-tw") ||
                              ganz.ends_with("_tw") || ganz.ends_with("-hk") || ganz.ends_with("_hk") ||
                              ganz.ends_with("-mo") || ganz.ends_with("_mo");
    return traditionell ? "chi_tra" : "chi_sim";
  }
  for (const auto& [kurz, modell] : modelle) {
    if (kurz == sprache) return std::string(modell);
  }
  return std::nullopt;
}

std::vector<std::string> installierteModelle(const std::vector<std::string>& tags, const std::string& ordner) {
  std::vector<std::string> ergebnis;
  for (const auto& tag : tags) {
    auto modell = modellFuer(tag);
    if (!modell || std::ranges::find(ergebnis, *modell) != ergebnis.end()) continue;
    if (istDatei(std::filesystem::path(ordner) / (*modell + ".traineddata"))) ergebnis.push_back(*modell);
  }
  return ergebnis;
}

std::optional<std::string> tessdataOrdner(const char* umgebung) {
  std::vector<std::filesystem::path> kandidaten;
  if (umgebung != nullptr && *umgebung != '\0') {
    kandidaten.emplace_back(umgebung);
    kandidaten.emplace_back(std::filesystem::path(umgebung) / "tessdata");
  }
  for (const char* ordner : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                             "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
    kandidaten.emplace_back(ordner);
  }
  for (const auto& ordner : kandidaten) {
    if (haeltModelle(ordner)) return ordner.string();
  }
  return std::nullopt;
}

}  // namespace ocr
