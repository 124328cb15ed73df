#include "auge/plattform/wayland/sway_baum.h"

#include <algorithm>
#include <limits>

namespace auge::wayland {

namespace {

// Trees deeper than this are broken (sway nests a handful of levels).
constexpr int tiefenGrenze = 64;

std::optional<double> zahl(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  double d = it->get<double>();
  if (!(d > -1e7 && d < 1e7)) return std::nullopt;
  return d;
}

std::string text(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool wahr(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

Rechteck rechteck(const nlohmann::json& j, const char* name) {
  Rechteck r;
  auto it = j.find(name);
  if (it == j.end() || !it->is_object()) return r;
  r.x = zahl(*it, "x").value_or(0);
  r.y = zahl(*it, "y").value_or(0);
  r.breite = std::max(0.0, zahl(*it, "width").value_or(0));
  r.hoehe = std::max(0.0, zahl(*it, "height").value_or(0));
  return r;
}

std::optional<std::uint32_t> idVon(const nlohmann::json& j) {
  auto it = j.find("id");
  if (it == j.end() || !it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// The children of a node in focus order: those named in "focus" first, in its order (most
// recently focused first), then the rest; floating before tiled where neither is named.
std::vector<const nlohmann::json*> kinderNachFokus(const nlohmann::json& knoten) {
  std::vector<const nlohmann::json*> alle;
  for (const char* feld : {"floating_nodes", "nodes"}) {
    auto it = knoten.find(feld);
    if (it == knoten.end() || !it->is_array()) continue;
    for (const auto& k : *it) {
      if (k.is_object()) alle.push_back(&k);
    }
  }
  std::vector<std::uint32_t> reihenfolge;
  if (auto it = knoten.find("focus"); it != knoten.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (f.is_number_unsigned() && f.get<std::uint64_t>() <= 0xFFFFFFFFu) {
        reihenfolge.push_back(static_cast<std::uint32_t>(f.get<std::uint64_t>()));
      }
    }
  }
  auto rang = [&](const nlohmann::json* k) {
    auto id = idVon(*k);
    auto it = id ? std::find(reihenfolge.begin(), reihenfolge.end(), *id) : reihenfolge.end();
    return static_cast<std::size_t>(it - reihenfolge.begin());
  };
  std::stable_sort(alle.begin(), alle.end(),
                   [&](const nlohmann::json* a, const nlohmann::json* b) { return rang(a) < rang(b); });
  return alle;
}

bool istFenster(const nlohmann::json& k) {
  std::string typ = text(k, "type");
  if (typ != "con" && typ != "floating_con") return false;
  // Containers that split space have children but no program.
  return k.contains("pid") || k.contains("app_id") || k.contains("window_properties");
}

void sammle(const nlohmann::json& knoten, int tiefe, bool versteckt,
            std::vector<SwayFenster>& liste) {
  if (tiefe > tiefenGrenze || liste.size() > 4000) return;
  std::string typ = text(knoten, "type");
  if (typ == "output" && text(knoten, "name") == "__i3") return;  // the scratchpad
  if (typ == "workspace") {
    auto it = knoten.find("visible");
    // Older sway versions leave "visible" out of workspaces; the focus order still decides.
    if (it != knoten.end() && it->is_boolean() && !it->get<bool>()) versteckt = true;
  }
  if (istFenster(knoten)) {
    auto id = idVon(knoten);
    if (!id) return;
    SwayFenster f;
    f.id = *id;
    if (auto pid = zahl(knoten, "pid"); pid && *pid > 0 && *pid <= 0x7FFFFFFF) {
      f.pid = static_cast<std::int32_t>(*pid);
    }
    f.anwendung = text(knoten, "app_id");
    if (f.anwendung.empty()) {
      if (auto it = knoten.find("window_properties"); it != knoten.end() && it->is_object()) {
        f.anwendung = text(*it, "class");
      }
    }
    f.titel = text(knoten, "name");
    Rechteck aussen = rechteck(knoten, "rect");
    Rechteck innen = rechteck(knoten, "window_rect");
    f.rahmen = Rechteck{aussen.x + innen.x, aussen.y + innen.y, innen.breite, innen.hoehe};
    f.fokus = wahr(knoten, "focused");
    auto sichtbar = knoten.find("visible");
    f.sichtbar = !versteckt && (sichtbar == knoten.end() || (sichtbar->is_boolean() && sichtbar->get<bool>()));
    liste.push_back(std::move(f));
    return;
  }
  for (const nlohmann::json* k : kinderNachFokus(knoten)) sammle(*k, tiefe + 1, versteckt, liste);
}

}  // namespace

std::vector<SwayFenster> fensterAusBaum(const nlohmann::json& baum) {
  std::vector<SwayFenster> liste;
  if (baum.is_object()) sammle(baum, 0, false, liste);
  return liste;
}

std::vector<SwayAusgabe> ausgabenAusBaum(const nlohmann::json& baum) {
  std::vector<SwayAusgabe> liste;
  if (!baum.is_object()) return liste;
  auto it = baum.find("nodes");
  if (it == baum.end() || !it->is_array()) return liste;
  for (const auto& k : *it) {
    if (!k.is_object() || text(k, "type") != "output" || text(k, "name") == "__i3") continue;
    liste.push_back(SwayAusgabe{text(k, "name"), rechteck(k, "rect")});
  }
  return liste;
}

}  // namespace auge::wayland
