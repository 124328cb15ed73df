// Fuzz target (libFuzzer) over the guard and the JSON body reader: the input is split into
// header lines and a body, the guard judges the headers, leseJSON and leseJSONWert read the
// body, and the path helpers clean the first line. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "talsteg/api/anfrage.h"
#include "talsteg/api/pfad.h"
#include "talsteg/api/wache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace talsteg;
  std::string_view rest(reinterpret_cast<const char*>(daten), groesse);
  const auto trenner = rest.find("\n\n");
  std::string_view kopf = rest.substr(0, trenner);
  const std::string koerper(trenner == std::string_view::npos ? std::string_view() : rest.substr(trenner + 2));

  Anfrage anfrage;
  std::string_view erste = kopf.substr(0, kopf.find('\n'));
  (void)kanonischerPfad(erste);
  (void)leseQuery(erste);
  while (!kopf.empty()) {
    const auto ende = kopf.find('\n');
    const std::string_view zeile = kopf.substr(0, ende);
    kopf.remove_prefix(ende == std::string_view::npos ? kopf.size() : ende + 1);
    const auto doppel = zeile.find(':');
    if (doppel == std::string_view::npos) continue;
    anfrage.koepfe.emplace_back(std::string(zeile.substr(0, doppel)), std::string(zeile.substr(doppel + 1)));
  }
  static const std::string host = "127.0.0.1:4711";
  static const std::string token = "0123456789abcdef0123456789abcdef";
  (void)erlaubt(anfrage, host, token);

  anfrage.leseKoerper = [&koerper](std::size_t hoechstens) -> std::expected<std::string, std::string> {
    return koerper.substr(0, hoechstens);
  };
  std::string chat, text;
  (void)leseJSON(anfrage, {{"chat", &chat}, {"text", &text}});
  if (auto wert = leseJSONWert(anfrage)) (void)gemeinsam::jsonText(*wert);
  return 0;
}
