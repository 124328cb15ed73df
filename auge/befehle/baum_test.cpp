#include "auge/befehle/baum.h"

#include <fmt/core.h>
#include <unistd.h>

#include "auge/test/umgebung.h"

namespace auge {
namespace {

class Baum : public test::Umgebung {
 protected:
  void SetUp() override { fenster = desktop.neueAnwendung(app, "org.beispiel.editor"); }

  std::shared_ptr<TestElement> knopf(const std::shared_ptr<TestElement>& eltern, std::string titel,
                                     std::string rolle = "AXButton") {
    return eltern->neuesKind(testElement(app, titel, std::move(rolle), titel));
  }
  Json baum(Json felder = Json::object()) {
    felder["befehl"] = "baum";
    if (!felder.contains("pid")) felder["pid"] = app;
    return lauf(felder);
  }
  std::vector<std::string> namen(const Json& antwort) {
    std::vector<std::string> ergebnis;
    for (const Json& e : antwort["elemente"]) ergebnis.push_back(e["name"]);
    return ergebnis;
  }

  std::shared_ptr<TestElement> fenster;
};

TEST_F(Baum, ListsControlsDepthFirstWithIds) {
  auto gruppe = fenster->neuesKind(testElement(app, "gruppe", "AXGroup"));
  knopf(gruppe, "A");
  knopf(knopf(gruppe, "B", "AXCheckBox"), "C", "AXLink");
  knopf(fenster, "D", "AXRadioButton");
  const Json antwort = baum();
  ASSERT_EQ(antwort["ok"], true);
  EXPECT_EQ(namen(antwort), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(gemeinsam::jsonText(antwort["elemente"][0]),
            R"({"eid":"e1","rolle":"knopf","name":"A","rahmen":{"x":0,"y":0,"b":100,"h":20},)"
            R"("passwort":false})");
  EXPECT_EQ(antwort["elemente"][3]["eid"], "e4");
  EXPECT_EQ(antwort["abgeschnitten"], false);
  EXPECT_EQ(antwort["sichereEingabe"], false);
  EXPECT_EQ(antwort["vornPid"], 0);
  EXPECT_EQ(kontext.cache.size(), 4u);
  EXPECT_EQ(fenster->zeitlimit, 0.0);
  EXPECT_EQ(desktop.anwendungen[app].element->zeitlimit, 0.5);
}

TEST_F(Baum, RoleWords) {
  const std::vector<std::pair<std::string, std::string>> rollen = {
      {"AXButton", "knopf"},         {"AXDisclosureTriangle", "knopf"}, {"AXCheckBox", "haken"},
      {"AXRadioButton", "auswahl"},  {"AXPopUpButton", "menue"},        {"AXMenuButton", "menue"},
      {"AXMenuItem", "menuepunkt"},  {"AXMenuBarItem", "menuepunkt"},   {"AXTextField", "feld"},
      {"AXComboBox", "feld"},        {"AXTextArea", "textbereich"},     {"AXLink", "link"},
      {"AXTab", "reiter"},           {"AXRow", "zeile"},                {"AXCell", "zelle"},
      {"AXSlider", "regler"},        {"AXIncrementor", "regler"},
  };
  for (const auto& [rolle, wort] : rollen) EXPECT_EQ(rolleFuer(rolle, ""), wort) << rolle;
  EXPECT_EQ(rolleFuer("AXGroup", "AXTabButton"), "reiter");
  EXPECT_EQ(rolleFuer("AXGroup", ""), std::nullopt);
  EXPECT_EQ(rolleFuer("axbutton", ""), std::nullopt);
  EXPECT_EQ(rolleFuer("AXStaticText", ""), std::nullopt);
}

TEST_F(Baum, MaxTable) {
  for (int i = 0; i < 450; ++i) knopf(fenster, fmt::format("k{}", i));
  struct Fall {
    Json max;  // null: absent
    std::size_t anzahl;
  };
  const std::vector<Fall> faelle = {{nullptr, 300}, {0, 300},     {false, 300}, {5, 10},
                                    {1000, 400},   {12.9, 12},   {"12.9", 12}, {-3, 10},
                                    {true, 10},    {399.99, 399}};
  for (const Fall& f : faelle) {
    Json felder = Json::object();
    if (!f.max.is_null()) felder["max"] = f.max;
    const Json antwort = baum(felder);
    EXPECT_EQ(antwort["elemente"].size(), f.anzahl) << f.max;
    EXPECT_EQ(antwort["abgeschnitten"], true) << f.max;
  }
  EXPECT_EQ(wort({{"befehl", "baum"}, {"pid", app}, {"max", nullptr}}), "intern");
}

TEST_F(Baum, EntryLimitExactlyMaxIsNotCut) {
  for (int i = 0; i < 10; ++i) knopf(fenster, fmt::format("k{}", i));
  EXPECT_EQ(baum({{"max", 10}})["abgeschnitten"], false);
  knopf(fenster, "k10");
  const Json antwort = baum({{"max", 10}});
  EXPECT_EQ(antwort["elemente"].size(), 10u);
  EXPECT_EQ(antwort["abgeschnitten"], true);
}

TEST_F(Baum, DepthLimitAloneDoesNotCut) {
  // Depth 0 is the window; a control at depth 25 is listed, one at 26 is not.
  auto ebene = fenster;
  for (int tiefe = 1; tiefe <= 27; ++tiefe) {
    ebene = knopf(ebene, fmt::format("t{}", tiefe));
  }
  const Json antwort = baum();
  ASSERT_EQ(antwort["elemente"].size(), 25u);
  EXPECT_EQ(antwort["elemente"][24]["name"], "t25");
  EXPECT_EQ(antwort["abgeschnitten"], false);
}

TEST_F(Baum, TimeLimitFromTheClock) {
  for (int i = 0; i < 100; ++i) knopf(fenster, fmt::format("k{}", i));
  // Each read takes 0.01 s of the desktop's clock: the walk stops after 0.8 s.
  desktop.lesezeit = 0.01;
  const Json antwort = baum();
  EXPECT_EQ(antwort["abgeschnitten"], true);
  EXPECT_GT(antwort["elemente"].size(), 0u);
  EXPECT_LT(antwort["elemente"].size(), 20u);
  // Time passed before the walk but not during it does not count.
  desktop.lesezeit = 0;
  desktop.zeit += 100;
  EXPECT_EQ(baum()["elemente"].size(), 100u);
}

TEST_F(Baum, OneSlowElementStopsTheWalkAfterIt) {
  auto gruppe = fenster->neuesKind(testElement(app, "gruppe", "AXGroup"));
  for (int i = 0; i < 5; ++i) knopf(gruppe, fmt::format("g{}", i));
  knopf(fenster, "danach");
  // Every read of g1 takes a second: g1 is still listed, then the walk stops.
  std::dynamic_pointer_cast<TestElement>(std::get<Elemente>(gruppe->attribute["AXChildren"])[1])
      ->verzoegerung = 1.0;
  const Json antwort = baum();
  EXPECT_EQ(namen(antwort), (std::vector<std::string>{"g0", "g1"}));
  EXPECT_EQ(antwort["abgeschnitten"], true);
  for (const Zugriff& z : desktop.protokoll) {
    EXPECT_NE(z.element, "g2") << "visited after the deadline";
    EXPECT_NE(z.element, "danach") << "visited after the deadline";
  }
}

TEST_F(Baum, NamesFromLabelsAndValues) {
  auto etikett = testElement(app, "etikett", "AXStaticText");
  etikett->attribute["AXValue"] = std::string("Vorname");
  auto feld = knopf(fenster, "", "AXTextField");
  feld->attribute["AXTitleUIElement"] = ElementRef(etikett);
  feld->attribute["AXValue"] = std::string("Ada\nLovelace");

  auto etikett2 = testElement(app, "etikett2", "AXStaticText", "Nachname");
  auto feld2 = knopf(fenster, "", "AXTextField");
  feld2->attribute["AXTitleUIElement"] = ElementRef(etikett2);

  auto zelle = knopf(fenster, "", "AXCell");
  zelle->attribute["AXValue"] = std::string("Zellwert");
  auto punkt = knopf(fenster, "", "AXMenuItem");
  punkt->attribute["AXValue"] = std::string("Öffnen");
  auto knopfOhne = knopf(fenster, "", "AXButton");
  knopfOhne->attribute["AXValue"] = std::string("nicht genommen");
  knopfOhne->attribute["AXDescription"] = std::string("Schließen");
  auto gleich = knopf(fenster, "Gleich");
  gleich->attribute["AXDescription"] = std::string("Gleich");
  auto lang = knopf(fenster, std::string(100, 'n'));

  const Json e = baum()["elemente"];
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0]["name"], "Vorname");
  EXPECT_EQ(e[0]["wert"], "Ada Lovelace");
  EXPECT_EQ(e[1]["name"], "Nachname");
  EXPECT_FALSE(e[1].contains("wert"));
  EXPECT_EQ(e[2]["name"], "Zellwert");
  EXPECT_EQ(e[3]["name"], "Öffnen");
  EXPECT_EQ(e[4]["name"], "");
  EXPECT_EQ(e[4]["beschreibung"], "Schließen");
  EXPECT_FALSE(e[5].contains("beschreibung"));
  EXPECT_EQ(e[6]["name"], std::string(80, 'n'));
}

TEST_F(Baum, PasswordsAreMarkedAndNeverRead) {
  auto passwort = knopf(fenster, "Kennwort", "AXTextField");
  passwort->attribute["AXSubrole"] = std::string("AXSecureTextField");
  passwort->attribute["AXValue"] = std::string("geheim");
  auto tab = knopf(fenster, "Reiter", "AXRadioButton");
  tab->attribute["AXSubrole"] = std::string("AXTabButton");
  const Json e = baum()["elemente"];
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["rolle"], "feld");
  EXPECT_EQ(e[0]["passwort"], true);
  EXPECT_FALSE(e[0].contains("wert"));
  EXPECT_EQ(e[1]["rolle"], "reiter");
  for (const Zugriff& z : desktop.protokoll) {
    EXPECT_FALSE(z.element == "Kennwort" && z.name == "AXValue") << "password value read";
  }
}

TEST_F(Baum, DisabledAndInvisibleControls) {
  auto aus = knopf(fenster, "Aus");
  aus->attribute["AXEnabled"] = false;
  auto an = knopf(fenster, "An");
  an->attribute["AXEnabled"] = true;
  auto flach = knopf(fenster, "Flach");
  flach->attribute["AXSize"] = Groesse{100, 0};
  knopf(flach, "Kind");
  auto ohneGroesse = knopf(fenster, "OhneGroesse");
  ohneGroesse->lesefehler["AXSize"] = axNichtAbschliessbar;
  const Json e = baum()["elemente"];
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["an"], false);
  EXPECT_FALSE(e[1].contains("an"));
  EXPECT_EQ(e[2]["name"], "Kind");
}

TEST_F(Baum, DialogTitlesNest) {
  fenster->attribute["AXSubrole"] = std::string("AXDialog");
  fenster->attribute["AXTitle"] = std::string("Speichern");
  auto gruppe = fenster->neuesKind(testElement(app, "gruppe", "AXGroup"));
  knopf(gruppe, "OK");
  auto blatt = fenster->neuesKind(testElement(app, "blatt", "AXSheet"));
  blatt->attribute["AXDescription"] = std::string("Ersetzen?");
  knopf(knopf(blatt, "Tief", "AXGroup"), "Ersetzen");
  auto leer = fenster->neuesKind(testElement(app, "leer", "AXGroup"));
  leer->attribute["AXSubrole"] = std::string("AXSystemDialog");
  leer->attribute["AXTitle"] = std::string("");
  knopf(leer, "OhneTitel");
  knopf(fenster, "Danach");
  const Json e = baum()["elemente"];
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0]["dialogTitel"], "Speichern");
  EXPECT_EQ(e[1]["dialogTitel"], "Ersetzen?");
  EXPECT_FALSE(e[2].contains("dialogTitel"));
  EXPECT_EQ(e[3]["dialogTitel"], "Speichern");
}

TEST_F(Baum, IdsRestartAndTheCacheFollowsTheWalk) {
  knopf(fenster, "A");
  knopf(fenster, "B");
  baum();
  const ElementRef erstesB = kontext.cache.at("e2");
  EXPECT_EQ(baum()["elemente"][1]["eid"], "e2");
  EXPECT_EQ(kontext.cache.size(), 2u);
  EXPECT_EQ(kontext.cache.at("e2"), erstesB);
  // A refused walk leaves the cache alone; an accepted one empties it first.
  desktop.bedienung = false;
  EXPECT_EQ(wort({{"befehl", "baum"}, {"pid", app}}), "recht_fehlt");
  EXPECT_EQ(kontext.cache.size(), 2u);
  EXPECT_EQ(wort({{"befehl", "baum"}}), "eigen");
  EXPECT_EQ(kontext.cache.size(), 2u);
  desktop.bedienung = true;
  EXPECT_EQ(baum({{"pid", 999}})["elemente"].size(), 0u);
  EXPECT_TRUE(kontext.cache.empty());
}

TEST_F(Baum, WindowChoiceAndMissingWindows) {
  auto anwendung = desktop.anwendungen[app].element;
  knopf(fenster, "Im Fenster");
  anwendung->attribute.erase("AXFocusedWindow");
  EXPECT_EQ(baum()["elemente"].size(), 1u);
  anwendung->attribute["AXWindows"] = Elemente{};
  const Json leer = baum();
  EXPECT_EQ(gemeinsam::jsonText(leer),
            R"({"ok":true,"elemente":[],"abgeschnitten":false,"sichereEingabe":false,"vornPid":0})");
  anwendung->lesefehler["AXWindows"] = axNichtAbschliessbar;
  EXPECT_EQ(baum()["elemente"].size(), 0u);
}

TEST_F(Baum, RefusesOwnProcesses) {
  kontext.eigenPid = 77;
  desktop.anwendungen[78] = {"de.brisalt.orvel.ocr", nullptr};
  for (const Json& pid : {Json(0), Json(-1), Json(77), Json(78), Json(::getpid()), Json("x")}) {
    EXPECT_EQ(wort({{"befehl", "baum"}, {"pid", pid}}), "eigen") << pid;
  }
}

TEST_F(Baum, ReportsSecureInputAndFrontmostAfterTheWalk) {
  desktop.vorn = 31;
  desktop.sichereEingabe = true;
  knopf(fenster, "A");
  const Json antwort = baum();
  EXPECT_EQ(antwort["elemente"].size(), 1u);
  EXPECT_EQ(antwort["sichereEingabe"], true);
  EXPECT_EQ(antwort["vornPid"], 31);
}

}  // namespace
}  // namespace auge
