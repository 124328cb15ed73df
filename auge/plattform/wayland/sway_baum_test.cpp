#include "auge/plattform/wayland/sway_baum.h"
#include "auge/plattform/wayland/wayland_plattform.h"

#include <gtest/gtest.h>

namespace auge::wayland {
namespace {

// A sway tree as GET_TREE gives it, cut to the fields read: two outputs, a hidden workspace,
// a split container, a floating window and the scratchpad.
const char* baumText = R"({
 "id": 1, "type": "root", "name": "root", "rect": {"x":0,"y":0,"width":2600,"height":1000},
 "focus": [3, 20],
 "nodes": [
  {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
    {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [],
     "floating_nodes": [{"id": 99, "type": "floating_con", "pid": 9, "app_id": "weg",
       "name": "Versteckt", "rect": {"x":0,"y":0,"width":10,"height":10},
       "window_rect": {"x":0,"y":0,"width":10,"height":10}}]}]},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "rect": {"x":0,"y":0,"width":1600,"height":1000},
   "focus": [4, 5],
   "nodes": [
    {"id": 4, "type": "workspace", "name": "1", "visible": true, "focus": [12, 8, 11],
     "nodes": [
      {"id": 8, "type": "con", "name": null, "layout": "splitv", "focus": [10, 9], "nodes": [
        {"id": 9, "type": "con", "name": "Oben", "pid": 100, "app_id": "eins", "visible": true,
         "focused": false,
         "rect": {"x":0,"y":0,"width":800,"height":500},
         "window_rect": {"x":2,"y":20,"width":796,"height":478},
         "geometry": {"x":0,"y":0,"width":796,"height":478}},
        {"id": 10, "type": "con", "name": "Unten", "pid": 100, "app_id": "eins", "visible": true,
         "focused": true,
         "rect": {"x":0,"y":500,"width":800,"height":500},
         "window_rect": {"x":0,"y":0,"width":800,"height":500},
         "geometry": {"x":0,"y":0,"width":800,"height":500}}]},
      {"id": 11, "type": "con", "name": "Rechts", "pid": 200, "visible": true,
       "window_properties": {"class": "XProgramm"},
       "rect": {"x":800,"y":0,"width":800,"height":1000},
       "window_rect": {"x":0,"y":0,"width":800,"height":1000},
       "geometry": {"x":0,"y":0,"width":800,"height":1000}}],
     "floating_nodes": [
      {"id": 12, "type": "floating_con", "name": "Schwebend", "pid": 300, "app_id": "drei",
       "visible": true,
       "rect": {"x":300,"y":200,"width":400,"height":300},
       "window_rect": {"x":0,"y":0,"width":400,"height":300},
       "geometry": {"x":26,"y":23,"width":400,"height":300}}]},
    {"id": 5, "type": "workspace", "name": "2", "visible": false, "nodes": [
      {"id": 13, "type": "con", "name": "Andere Arbeitsfläche", "pid": 400, "visible": false,
       "rect": {"x":0,"y":0,"width":1600,"height":1000},
       "window_rect": {"x":0,"y":0,"width":1600,"height":1000}}]}]},
  {"id": 20, "type": "output", "name": "HEADLESS-2", "rect": {"x":1600,"y":0,"width":1000,"height":800},
   "nodes": [
    {"id": 21, "type": "workspace", "name": "3", "visible": true, "nodes": [
      {"id": 22, "type": "con", "name": "Zweiter Schirm", "pid": 500, "app_id": "fuenf",
       "visible": true, "rect": {"x":1600,"y":0,"width":1000,"height":800},
       "window_rect": {"x":0,"y":0,"width":1000,"height":800}}]}]}]
})";

TEST(SwayBaum, FensterInFokusReihenfolgeMitLageUndUrsprung) {
  auto liste = fensterAusBaum(nlohmann::json::parse(baumText));
  std::vector<std::uint32_t> ids;
  for (const auto& f : liste) ids.push_back(f.id);
  // The focused output first; on it the focused workspace, the floating window named first in
  // its focus list, then the split container's windows in their own focus order; the hidden
  // workspace's window at the end of its output; the scratchpad never.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{12, 10, 9, 11, 13, 22}));

  const auto& oben = liste[2];
  EXPECT_EQ(oben.titel, "Oben");
  EXPECT_EQ(oben.pid, 100);
  EXPECT_EQ(oben.anwendung, "eins");
  // Content without the title bar and border.
  EXPECT_DOUBLE_EQ(oben.rahmen.x, 2);
  EXPECT_DOUBLE_EQ(oben.rahmen.y, 20);
  EXPECT_DOUBLE_EQ(oben.rahmen.breite, 796);
  EXPECT_DOUBLE_EQ(oben.rahmen.hoehe, 478);
  EXPECT_FALSE(oben.fokus);
  EXPECT_TRUE(liste[1].fokus);
  EXPECT_DOUBLE_EQ(liste[0].rahmen.x, 300);

  EXPECT_EQ(liste[3].anwendung, "XProgramm");  // Xwayland: the X class
  EXPECT_FALSE(liste[4].sichtbar);
  EXPECT_TRUE(liste[5].sichtbar);

  auto ausgaben = ausgabenAusBaum(nlohmann::json::parse(baumText));
  ASSERT_EQ(ausgaben.size(), 2u);
  EXPECT_EQ(ausgaben[1].name, "HEADLESS-2");
  EXPECT_DOUBLE_EQ(ausgaben[1].rahmen.x, 1600);
}

atspi::FensterAngabe angabe(Rechteck lage, std::optional<Rechteck> inhalt = std::nullopt) {
  atspi::FensterAngabe a;
  a.lage = lage;
  a.inhalt = inhalt;
  return a;
}

TEST(Ursprung, RandDesProgrammsAusSeinenKindern) {
  struct Fall {
    const char* name;
    Rechteck sichtbar;           // as the compositor places the window
    atspi::FensterAngabe angabe;  // as the program reports it
    Punkt erwartet;
  };
  const Fall faelle[] = {
      {"eigener Rahmen mit Schatten, der unten breiter ist", {92, 134, 1415, 732},
       angabe({0, 0, 1467, 784}, Rechteck{26, 23, 1415, 732}), {92 - 26, 134 - 23}},
      {"Rahmen vom Compositor", {300, 200, 400, 150},
       angabe({0, 0, 400, 150}, Rechteck{0, 0, 400, 150}), {300, 200}},
      {"Kinder füllen das Fenster nicht: Rand gleich verteilt", {100, 100, 400, 300},
       angabe({0, 0, 440, 340}, Rechteck{30, 60, 100, 50}), {80, 80}},
      {"ohne Kinder", {100, 100, 400, 300}, angabe({0, 0, 400, 300}), {100, 100}},
      {"Programm meldet schon Bildschirmkoordinaten", {500, 400, 300, 200},
       angabe({500, 400, 300, 200}, Rechteck{500, 400, 300, 200}), {0, 0}},
      {"Fenster kleiner gemeldet als platziert", {10, 10, 800, 600},
       angabe({0, 0, 700, 500}), {10, 10}},
  };
  for (const Fall& f : faelle) {
    Punkt p = ursprung(f.sichtbar, f.angabe);
    EXPECT_DOUBLE_EQ(p.x, f.erwartet.x) << f.name;
    EXPECT_DOUBLE_EQ(p.y, f.erwartet.y) << f.name;
  }
}

TEST(SwayBaum, FalscheTypenUndUnsinnigeWerteWerdenVerworfen) {
  struct Fall {
    const char* name;
    const char* json;
    std::size_t anzahl;
  };
  const Fall faelle[] = {
      {"kein Objekt", "[1,2,3]", 0},
      {"Knoten ohne Felder", R"({"nodes": [{}, 3, "x", null]})", 0},
      {"id negativ oder zu groß",
       R"({"nodes": [{"type":"con","pid":1,"id":-4}, {"type":"con","pid":1,"id":99999999999}]})",
       0},
      {"pid als Text, Rechteck als Zahl",
       R"({"nodes": [{"type":"con","id":7,"pid":"12","app_id":5,"rect":3,"name":[]}]})", 1},
  };
  for (const Fall& f : faelle) {
    auto liste = fensterAusBaum(nlohmann::json::parse(f.json));
    EXPECT_EQ(liste.size(), f.anzahl) << f.name;
    for (const auto& fenster : liste) {
      EXPECT_FALSE(fenster.pid) << f.name;
      EXPECT_TRUE(fenster.titel.empty()) << f.name;
      EXPECT_TRUE(fenster.anwendung.empty()) << f.name;
    }
  }
  // A tree nested deeper than any session ends the descent instead of the stack.
  nlohmann::json tief = {{"type", "con"}, {"id", 1}, {"pid", 5}};
  for (int i = 0; i < 300; ++i) tief = nlohmann::json{{"nodes", nlohmann::json::array({tief})}};
  EXPECT_TRUE(fensterAusBaum(tief).empty());
}

}  // namespace
}  // namespace auge::wayland
