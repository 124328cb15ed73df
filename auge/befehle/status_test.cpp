#include "auge/befehle/befehle.h"
#include "auge/test/umgebung.h"

namespace auge {
namespace {

class Status : public test::Umgebung {};

TEST_F(Status, ReportsPermissionsAndSecureInput) {
  desktop.bildschirm = false;
  desktop.bedienung = true;
  EXPECT_EQ(gemeinsam::jsonText(lauf({{"befehl", "status"}})),
            R"({"ok":true,"bildschirm":false,"bedienung":true,"sichereEingabe":false})");
}

TEST_F(Status, SecureInputFromTheSwitchOrAFocusedPasswordField) {
  auto feld = testElement(5, "feld", "AXTextField");
  struct Fall {
    bool schalter;
    std::string subrolle;  // of the focused element; empty: no focus
    bool lesefehler;
    bool erwartet;
  };
  const std::vector<Fall> faelle = {
      {false, "", false, false},
      {true, "", false, true},
      {false, "AXSecureTextField", false, true},
      {false, "AXSecureTextField", true, false},
      {false, "AXSearchField", false, false},
  };
  for (const Fall& f : faelle) {
    desktop.sichereEingabe = f.schalter;
    feld->attribute["AXSubrole"] = f.subrolle;
    feld->lesefehler.clear();
    if (f.lesefehler) feld->lesefehler["AXSubrole"] = axApiAus;
    desktop.fokus = f.subrolle.empty() ? nullptr : feld;
    EXPECT_EQ(lauf({{"befehl", "status"}})["sichereEingabe"], f.erwartet) << f.subrolle;
    EXPECT_EQ(sichereEingabe(kontext), f.erwartet);
  }
}

TEST_F(Status, AnfragenAsksForOnePermission) {
  desktop.bildschirm = false;
  desktop.bedienung = false;
  desktop.bedienungNachAnfrage = false;
  EXPECT_EQ(gemeinsam::jsonText(lauf({{"befehl", "anfragen"}, {"recht", "bildschirm"}})),
            R"({"ok":true,"bildschirm":true})");
  EXPECT_EQ(gemeinsam::jsonText(lauf({{"befehl", "anfragen"}, {"recht", "bedienung"}})),
            R"({"ok":true,"bedienung":false})");
  EXPECT_EQ(desktop.anfragenBildschirm, 1);
  EXPECT_EQ(desktop.anfragenBedienung, 1);
}

TEST_F(Status, AnfragenErrorPaths) {
  struct Fall {
    Json recht;  // null: absent
    std::string wort;
  };
  const std::vector<Fall> faelle = {
      {nullptr, "eingabe"}, {"Bildschirm", "eingabe"}, {"Bedienung", "eingabe"},
      {"", "eingabe"},      {5, "intern"},             {Json::array({"bildschirm"}), "intern"},
  };
  for (const Fall& f : faelle) {
    Json anfrage = {{"befehl", "anfragen"}};
    if (!f.recht.is_null()) anfrage["recht"] = f.recht;
    EXPECT_EQ(wort(anfrage), f.wort) << f.recht;
  }
  EXPECT_EQ(desktop.anfragenBildschirm + desktop.anfragenBedienung, 0);
}

}  // namespace
}  // namespace auge
