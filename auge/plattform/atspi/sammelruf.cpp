#include "auge/plattform/atspi/sammelruf.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "auge/plattform/plattform.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;

namespace {

struct Stand {
  std::size_t offen = 0;
  bool zeit = false;
};

struct Auftrag {
  Ruf* ruf = nullptr;
  Stand* stand = nullptr;
  sd_bus_slot* platz = nullptr;
  bool fertig = false;
};

// Result code of a failed call, as libatspi's calls give it.
int rufCode(const sd_bus_error* f, bool verbunden) {
  const std::string_view name = f->name != nullptr ? f->name : "";
  if (name == SD_BUS_ERROR_TIMEOUT || (name == SD_BUS_ERROR_NO_REPLY && verbunden)) {
    return axNichtAbschliessbar;
  }
  std::string text = klein(name) + " " + klein(f->message != nullptr ? f->message : "");
  if (text.find("unknown") != std::string::npos ||
      text.find("no longer exists") != std::string::npos ||
      text.find("defunct") != std::string::npos) {
    return axUngueltigesElement;
  }
  return axFehler;
}

int beantwortet(sd_bus_message* m, void* daten, sd_bus_error*) {
  auto* a = static_cast<Auftrag*>(daten);
  a->fertig = true;
  --a->stand->offen;
  if (const sd_bus_error* f = sd_bus_message_get_error(m); f != nullptr) {
    const int code = rufCode(f, sd_bus_is_open(sd_bus_message_get_bus(m)) > 0);
    if (code == axNichtAbschliessbar) a->stand->zeit = true;
    a->ruf->fehler(code);
  } else if (sd_bus_message_has_signature(m, a->ruf->typ) <= 0) {
    a->ruf->fehler(axFehler);
  } else {
    a->ruf->antwort(m);
  }
  return 0;
}

}  // namespace

std::function<int(sd_bus_message*)> eigenschaft(const char* schnittstelle, const char* name) {
  return [schnittstelle, name](sd_bus_message* m) {
    return sd_bus_message_append(m, "ss", schnittstelle, name);
  };
}

void rufeAlle(sd_bus* leitung, const std::string& bus, std::vector<Ruf>& rufe, int zeitMs,
              double frist, bool& zeitUeberschritten) {
  if (rufe.empty()) return;
  Stand stand;
  std::vector<Auftrag> auftraege(rufe.size());
  // A direct connection to the program has no bus to route by name.
  const char* ziel = sd_bus_is_bus_client(leitung) > 0 ? bus.c_str() : nullptr;
  const auto zeit = static_cast<std::uint64_t>(std::max(zeitMs, 1)) * 1000;
  for (std::size_t i = 0; i < rufe.size(); ++i) {
    Ruf& ruf = rufe[i];
    Auftrag& a = auftraege[i];
    a.ruf = &ruf;
    a.stand = &stand;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(leitung, &m, ziel, ruf.pfad.c_str(), ruf.schnittstelle,
                                           ruf.methode);
    if (r >= 0 && ruf.parameter) r = ruf.parameter(m);
    if (r >= 0) r = sd_bus_call_async(leitung, &a.platz, m, beantwortet, &a, zeit);
    sd_bus_message_unref(m);
    if (r < 0) {
      // A path the program named that is no object path, or a connection that is gone.
      a.fertig = true;
      ruf.fehler(axFehler);
      continue;
    }
    ++stand.offen;
  }
  while (stand.offen > 0) {
    const int r = sd_bus_process(leitung, nullptr);
    if (r < 0) break;
    // A call's time running out ends it with a reply made up by sd-bus, reported as no work.
    if (r > 0 || stand.offen == 0) continue;
    const double rest = frist - jetzt();
    if (rest <= 0) break;
    if (sd_bus_wait(leitung, static_cast<std::uint64_t>(rest * 1e6) + 1) < 0) break;
  }
  // Calls still open when the walk's time ran out stay unread; those of a connection that
  // broke failed.
  const bool zuEnde = jetzt() >= frist;
  for (Auftrag& a : auftraege) {
    sd_bus_slot_unref(a.platz);
    if (!a.fertig && !zuEnde) a.ruf->fehler(axFehler);
  }
  if (stand.zeit) zeitUeberschritten = true;
}

}  // namespace auge::atspi
