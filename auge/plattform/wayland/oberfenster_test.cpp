#include "auge/plattform/wayland/oberfenster.h"

#include <gtest/gtest.h>

#include <map>

namespace auge::wayland {
namespace {

using atspi::FensterAngabe;

Oberfenster ober(std::uint32_t nummer, std::string titel, std::string anwendung,
                 bool minimiert = false) {
  Oberfenster f;
  f.nummer = nummer;
  f.titel = std::move(titel);
  f.anwendung = std::move(anwendung);
  f.minimiert = minimiert;
  return f;
}

FensterAngabe bus(std::int32_t pid, std::string titel, double breite = 500) {
  FensterAngabe a;
  a.pid = pid;
  a.titel = std::move(titel);
  a.lage = Rechteck{0, 0, breite, 300};
  return a;
}

std::optional<std::string> programm(std::int32_t pid) {
  static const std::map<std::int32_t, std::string> namen = {
      {100, "Zenity"}, {200, "Gedit"}, {300, "Gtk3-widget-factory"}};
  if (auto it = namen.find(pid); it != namen.end()) return it->second;
  return std::nullopt;
}

const std::string langerTitel = [] {
  std::string t;
  for (int k = 0; k < 3000; ++k) t += "\xC3\xA4";  // "ä", two bytes
  return t;
}();

struct Fall {
  const char* name;
  std::vector<Oberfenster> fenster;
  std::vector<FensterAngabe> angaben;
  // Toplevel number and the pid it is given, in the order of the result.
  std::vector<std::pair<std::uint32_t, std::int32_t>> erwartet;
};

TEST(Oberfenster, OrdnetNurZuWoTitelOderAppIdEindeutigEntscheiden) {
  const std::vector<Fall> faelle = {
      {"ein Titel auf jeder Seite", {ober(1, "Anmeldung", "zenity")}, {bus(100, "Anmeldung")},
       {{1, 100}}},
      {"die Reihenfolge ist die der Toplevels",
       {ober(2, "B", "gedit"), ober(1, "A", "zenity")}, {bus(100, "A"), bus(200, "B")},
       {{2, 200}, {1, 100}}},
      // A terminal titled like the dialog has no window on the bus: the app id decides which
      // toplevel is the dialog's.
      {"gleicher Titel zweier Programme, eines nicht auf dem Bus",
       {ober(1, "Dokument", "foot"), ober(2, "Dokument", "org.gnome.Zenity")},
       {bus(100, "Dokument")}, {{2, 100}}},
      {"gleicher Titel zweier Programme auf dem Bus",
       {ober(1, "Dokument", "zenity"), ober(2, "Dokument", "gedit")},
       {bus(200, "Dokument"), bus(100, "Dokument")}, {{1, 100}, {2, 200}}},
      {"gleicher Titel, keine App-Id entscheidet",
       {ober(1, "Dokument", "foot"), ober(2, "Dokument", "kitty")}, {bus(100, "Dokument")}, {}},
      {"gleicher Titel zweimal auf dem Bus, ein Toplevel ohne passende App-Id",
       {ober(1, "Dokument", "foot")}, {bus(100, "Dokument"), bus(200, "Dokument")}, {}},
      {"unbekannter Prozess auf dem Bus", {ober(1, "Dokument", "foot")}, {bus(999, "Dokument")},
       {{1, 999}}},
      {"minimiert bleibt draußen", {ober(1, "Anmeldung", "zenity", true)},
       {bus(100, "Anmeldung")}, {}},
      {"kein Fenster auf dem Bus", {ober(1, "Anmeldung", "zenity")}, {}, {}},
      // The title changed between the two reads, or the bus lists the window without one.
      {"anderer Titel, die App-Id entscheidet",
       {ober(1, "Neu", "zenity"), ober(2, "Text", "org.gtk.WidgetFactory")},
       {bus(100, "Alt"), bus(300, "")}, {{1, 100}}},
      {"zwei Fenster eines Programms, eines am Titel erkannt",
       {ober(1, "Eins", "gedit"), ober(2, "Zwei", "gedit")}, {bus(200, "Eins"), bus(200, "")},
       {{1, 200}, {2, 200}}},
      {"zwei Fenster eines Programms ohne passende Titel",
       {ober(1, "Eins", "gedit"), ober(2, "Zwei", "gedit")}, {bus(200, "Drei")}, {}},
      {"überlanger Titel vom Compositor", {ober(1, langerTitel, "zenity")},
       {bus(100, langerTitel)}, {{1, 100}}},
      {"leerer Titel paart nicht über den Titel", {ober(1, "", "foot")}, {bus(100, "")}, {}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    auto liste = ordneZu(fall.fenster, fall.angaben, programm);
    std::vector<std::pair<std::uint32_t, std::int32_t>> paare;
    for (const auto& z : liste) paare.emplace_back(z.fenster.nummer, z.angabe.pid);
    EXPECT_EQ(paare, fall.erwartet);
    for (const auto& z : liste) {
      EXPECT_LE(z.fenster.titel.size(), hoechstTitel);
      EXPECT_EQ(z.angabe.lage.breite, 500);
    }
  }
}

TEST(Oberfenster, UeberlangerTitelWirdAnEinerZeichengrenzeGekuerzt) {
  auto liste = ordneZu({ober(1, langerTitel, std::string(5000, 'a'))}, {bus(100, langerTitel)},
                       programm);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].fenster.titel, langerTitel.substr(0, hoechstTitel));
  EXPECT_EQ(liste[0].fenster.anwendung.size(), hoechstAnwendung);
  // An odd limit falls inside a two-byte character, which is left out whole.
  EXPECT_EQ(kuerze(langerTitel, 5), langerTitel.substr(0, 4));
  EXPECT_EQ(kuerze("kurz", 5), "kurz");
  EXPECT_EQ(kuerze("\xC3\xA4", 1), "");
}

// Whether the bus's windows read for one list may stand for another.
TEST(Oberfenster, SelbeFensterUebersiehtReihenfolgeUndAktivierung) {
  std::vector<Oberfenster> vorher = {ober(1, "A", "zenity"), ober(2, "B", "gedit")};
  auto umgestellt = std::vector<Oberfenster>{vorher[1], vorher[0]};
  umgestellt[0].aktiv = true;
  EXPECT_TRUE(selbeFenster(vorher, umgestellt));
  auto umbenannt = vorher;
  umbenannt[1].titel = "C";
  EXPECT_FALSE(selbeFenster(vorher, umbenannt));
  auto andereApp = vorher;
  andereApp[0].anwendung = "foot";
  EXPECT_FALSE(selbeFenster(vorher, andereApp));
  auto minimiert = vorher;
  minimiert[0].minimiert = true;
  EXPECT_FALSE(selbeFenster(vorher, minimiert));
  // A window closed and another opened with the same title: a new number.
  auto ersetzt = vorher;
  ersetzt[1].nummer = 3;
  EXPECT_FALSE(selbeFenster(vorher, ersetzt));
  auto mehr = vorher;
  mehr.push_back(ober(3, "C", "foot"));
  EXPECT_FALSE(selbeFenster(vorher, mehr));
}

TEST(Oberfenster, AppIdPasstZumProgramm) {
  struct Paar {
    const char* anwendung;
    const char* programm;
    bool passt;
  };
  const Paar paare[] = {
      {"zenity", "Zenity", true},           {"org.gnome.Zenity", "Zenity", true},
      {"org.gnome.zenity", "Zenity", true}, {"zenity.org", "Zenity", false},
      {"Zenity2", "Zenity", false},         {"", "Zenity", false},
      {"zenity", "", false},                {"org.gtk.WidgetFactory", "Gtk3-widget-factory", false},
  };
  for (const auto& p : paare) {
    EXPECT_EQ(anwendungPasst(p.anwendung, p.programm), p.passt) << p.anwendung << " " << p.programm;
  }
}

}  // namespace
}  // namespace auge::wayland
