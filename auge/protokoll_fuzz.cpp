// libFuzzer target: arbitrary bytes as request lines of the line protocol, against an in-memory
// desktop with one application. Every line must give exactly one reply line that is a JSON
// object with a boolean "ok", whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auge/kontext.h"
#include "auge/plattform/test/testdesktop.h"
#include "auge/protokoll.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  static auge::TestDesktop desktop;
  static const bool eingerichtet = [] {
    desktop.neueAnwendung(4242, "org.beispiel.editor");
    return true;
  }();
  (void)eingerichtet;
  auge::Kontext kontext(desktop);
  kontext.eigenPid = 1;
  kontext.wartezeiten = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

  std::string_view eingabe(reinterpret_cast<const char*>(daten), laenge);
  while (true) {
    const auto ende = eingabe.find('\n');
    const auto zeile = eingabe.substr(0, ende);
    const std::string antwort = auge::bearbeiteZeile(kontext, zeile);
    if (antwort.find('\n') != std::string::npos) __builtin_trap();
    const auto wert = nlohmann::json::parse(antwort, nullptr, false);
    if (!wert.is_object() || !wert.contains("ok") || !wert["ok"].is_boolean()) __builtin_trap();
    if (ende == std::string_view::npos) break;
    eingabe.remove_prefix(ende + 1);
  }
  return 0;
}
