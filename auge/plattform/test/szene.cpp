#include "auge/plattform/test/szene.h"

#include <fstream>
#include <iterator>

#include "gemeinsam/json.h"

namespace auge {

namespace {

using gemeinsam::Json;

AttributWert wertAus(const std::string& name, const Json& wert) {
  if (wert.is_string()) return wert.get<std::string>();
  if (wert.is_boolean()) return wert.get<bool>();
  if (wert.is_number()) return wert.get<double>();
  if (wert.is_array() && wert.size() == 2 && name == "AXPosition") {
    return Punkt{wert[0].get<double>(), wert[1].get<double>()};
  }
  if (wert.is_array() && wert.size() == 2 && name == "AXSize") {
    return Groesse{wert[0].get<double>(), wert[1].get<double>()};
  }
  return std::monostate{};
}

std::shared_ptr<TestElement> elementAus(const Json& j, std::int32_t pid, int& zaehler) {
  auto element = std::make_shared<TestElement>();
  element->pid = pid;
  element->kennung = "s";
  element->kennung += std::to_string(++zaehler);
  // The values are held in locals: a range-for over items() of a temporary would dangle.
  const Json attribute = j.value("attribute", Json::object());
  const Json aktionen = j.value("aktionen", Json::object());
  const Json setzbar = j.value("setzbar", Json::array());
  const Json kinder = j.value("kinder", Json::array());
  for (const auto& [name, wert] : attribute.items()) {
    element->attribute[name] = wertAus(name, wert);
  }
  for (const auto& [name, code] : aktionen.items()) {
    element->aktionen[name] = code.get<int>();
  }
  for (const auto& name : setzbar) {
    element->setzbar.insert(name.get<std::string>());
  }
  for (const auto& kind : kinder) {
    element->neuesKind(elementAus(kind, pid, zaehler));
  }
  return element;
}

Bild bildAus(const Json& j) {
  Bild bild;
  bild.breite = j.at("breite").get<int>();
  bild.hoehe = j.at("hoehe").get<int>();
  bild.kanaele = 3;
  bild.pixel.resize(static_cast<std::size_t>(bild.breite) * bild.hoehe * 3);
  const Json rgb = j.value("rgb", Json::array({128, 128, 128}));
  const bool verlauf = j.value("muster", std::string()) == "verlauf";
  for (int y = 0; y < bild.hoehe; ++y) {
    for (int x = 0; x < bild.breite; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * bild.breite + x) * 3;
      for (std::size_t k = 0; k < 3; ++k) {
        bild.pixel[i + k] = verlauf ? static_cast<std::uint8_t>((x * 255) / std::max(1, bild.breite - 1))
                                    : rgb.at(k).get<std::uint8_t>();
      }
    }
  }
  return bild;
}

}  // namespace

std::expected<std::unique_ptr<TestDesktop>, std::string> ladeSzene(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  if (!datei) return std::unexpected("Die Szene " + pfad + " ist nicht lesbar.");
  const std::string text{std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>()};
  try {
    const Json szene = Json::parse(text);
    auto desktop = std::make_unique<TestDesktop>();
    desktop->bildschirm = szene.value("bildschirm", true);
    desktop->bedienung = szene.value("bedienung", true);
    desktop->sichereEingabe = szene.value("sichereEingabe", false);
    desktop->vorn = szene.value("vornPid", 0);
    int zaehler = 0;
    const Json anwendungen = szene.value("anwendungen", Json::array());
    const Json fenster = szene.value("fenster", Json::array());
    const Json bilder = szene.value("bilder", Json::array());
    for (const Json& a : anwendungen) {
      const auto pid = a.at("pid").get<std::int32_t>();
      std::optional<std::string> bundle;
      if (a.contains("bundle")) bundle = a.at("bundle").get<std::string>();
      if (a.contains("fenster")) {
        auto anwendung = testElement(pid, "anwendung-" + std::to_string(pid), "AXApplication");
        auto fensterElement = elementAus(a.at("fenster"), pid, zaehler);
        anwendung->attribute["AXFocusedWindow"] = ElementRef(fensterElement);
        anwendung->attribute["AXWindows"] = Elemente{fensterElement};
        desktop->anwendungen[pid] = TestAnwendung{bundle, anwendung};
      } else {
        desktop->anwendungen[pid] = TestAnwendung{bundle, nullptr};
      }
    }
    for (const Json& f : fenster) {
      FensterInfo info;
      info.nummer = f.at("fid").get<std::uint32_t>();
      info.besitzerPid = f.at("pid").get<std::int32_t>();
      info.ebene = f.value("ebene", 0);
      info.alpha = f.value("alpha", 1.0);
      if (f.contains("app")) info.besitzerName = f.at("app").get<std::string>();
      if (f.contains("titel")) info.titel = f.at("titel").get<std::string>();
      const Json r = f.value("rahmen", Json::array({0, 0, 800, 600}));
      info.rahmen = Rechteck{r.at(0).get<double>(), r.at(1).get<double>(), r.at(2).get<double>(),
                             r.at(3).get<double>()};
      desktop->fenster.push_back(std::move(info));
    }
    for (const Json& b : bilder) {
      desktop->aufnahmen[b.at("fid").get<std::uint32_t>()] = TestAufnahme{bildAus(b), 1, {}};
    }
    return desktop;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Die Szene ist fehlerhaft: ") + e.what());
  }
}

}  // namespace auge
