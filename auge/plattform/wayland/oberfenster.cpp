#include "auge/plattform/wayland/oberfenster.h"

#include <algorithm>
#include <map>

namespace auge::wayland {

namespace {

std::string kleinGeschrieben(std::string_view s) {
  std::string r(s);
  for (auto& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Which of `kandidaten` (indices) remain once `passt` is asked, when there are several.
template <class F>
std::vector<std::size_t> verengt(std::vector<std::size_t> kandidaten, F passt) {
  if (kandidaten.size() < 2) return kandidaten;
  std::erase_if(kandidaten, [&](std::size_t k) { return !passt(k); });
  return kandidaten;
}

}  // namespace

std::string kuerze(std::string_view text, std::size_t grenze) {
  if (text.size() <= grenze) return std::string(text);
  std::size_t ende = grenze;
  // Back over continuation bytes (10xxxxxx) to the start of the character that straddles.
  while (ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80) --ende;
  return std::string(text.substr(0, ende));
}

bool anwendungPasst(std::string_view anwendung, std::string_view programm) {
  if (anwendung.empty() || programm.empty()) return false;
  std::string a = kleinGeschrieben(anwendung);
  std::string p = kleinGeschrieben(programm);
  if (a == p) return true;
  auto punkt = a.rfind('.');
  return punkt != std::string::npos && a.substr(punkt + 1) == p;
}

bool selbeFenster(std::vector<Oberfenster> a, std::vector<Oberfenster> b) {
  if (a.size() != b.size()) return false;
  auto nachNummer = [](const Oberfenster& x, const Oberfenster& y) { return x.nummer < y.nummer; };
  std::sort(a.begin(), a.end(), nachNummer);
  std::sort(b.begin(), b.end(), nachNummer);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].nummer != b[i].nummer || a[i].titel != b[i].titel ||
        a[i].anwendung != b[i].anwendung || a[i].minimiert != b[i].minimiert) {
      return false;
    }
  }
  return true;
}

std::vector<Zuordnung> ordneZu(
    const std::vector<Oberfenster>& fenster, const std::vector<atspi::FensterAngabe>& angaben,
    const std::function<std::optional<std::string>(std::int32_t)>& programm) {
  std::vector<std::size_t> offen;  // toplevels on screen
  std::vector<std::string> titel(fenster.size());
  for (std::size_t i = 0; i < fenster.size(); ++i) {
    titel[i] = kuerze(fenster[i].titel, hoechstTitel);
    if (!fenster[i].minimiert) offen.push_back(i);
  }
  std::map<std::int32_t, std::optional<std::string>> namen;
  std::vector<std::string> busTitel(angaben.size());
  for (std::size_t k = 0; k < angaben.size(); ++k) {
    busTitel[k] = kuerze(angaben[k].titel, hoechstTitel);
    if (!namen.contains(angaben[k].pid)) namen[angaben[k].pid] = programm(angaben[k].pid);
  }
  auto passt = [&](std::size_t i, std::size_t k) {
    const auto& name = namen[angaben[k].pid];
    return name && anwendungPasst(fenster[i].anwendung, *name);
  };

  std::vector<std::optional<std::size_t>> paar(fenster.size());  // toplevel -> bus window
  std::vector<bool> vergeben(angaben.size(), false);
  // Both sides' candidates by `gleich`, narrowed by the app id; a pair when each is the
  // other's only one. Only toplevels and bus windows without a pair take part.
  auto paare = [&](auto gleich) {
    std::vector<std::pair<std::size_t, std::size_t>> neu;
    for (std::size_t i : offen) {
      if (paar[i]) continue;
      std::vector<std::size_t> bus;
      for (std::size_t k = 0; k < angaben.size(); ++k) {
        if (!vergeben[k] && gleich(i, k)) bus.push_back(k);
      }
      bus = verengt(std::move(bus), [&](std::size_t k) { return passt(i, k); });
      if (bus.size() != 1) continue;
      std::size_t k = bus.front();
      std::vector<std::size_t> gegen;
      for (std::size_t j : offen) {
        if (!paar[j] && gleich(j, k)) gegen.push_back(j);
      }
      gegen = verengt(std::move(gegen), [&](std::size_t j) { return passt(j, k); });
      if (gegen.size() == 1 && gegen.front() == i) neu.emplace_back(i, k);
    }
    for (auto [i, k] : neu) {
      paar[i] = k;
      vergeben[k] = true;
    }
  };
  paare([&](std::size_t i, std::size_t k) { return !titel[i].empty() && titel[i] == busTitel[k]; });
  paare([&](std::size_t i, std::size_t k) { return passt(i, k); });

  std::vector<Zuordnung> liste;
  for (std::size_t i : offen) {
    if (!paar[i]) continue;
    Zuordnung z{fenster[i], angaben[*paar[i]]};
    z.fenster.titel = titel[i];
    z.fenster.anwendung = kuerze(z.fenster.anwendung, hoechstAnwendung);
    liste.push_back(std::move(z));
  }
  return liste;
}

}  // namespace auge::wayland
