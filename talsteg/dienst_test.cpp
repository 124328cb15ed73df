// talsteg against wa-dienst, both as programs: linking by QR code, the QR channel's ends and
// errors, connection events from the service, restart of a linked folder, logout from the
// phone and erasure with and without the service's confirmation.
#include <gtest/gtest.h>

#include <filesystem>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/testhilfe.h"

namespace talsteg::test {
namespace {

namespace fs = std::filesystem;

const std::string kNummer = "4917099887766";

struct MitDienst : ::testing::Test {
  WaDienst dienst;
  TempOrdner ordner;
  std::unique_ptr<Talsteg> talsteg;

  void SetUp() override {
    ASSERT_EQ(dienst.befehl({{"befehl", "konto"}, {"nummer", kNummer}, {"name", "Anna"}, {"lid", "777"}})["ok"], true);
  }

  void starte() {
    talsteg = std::make_unique<Talsteg>(ordner.pfad(), std::vector<std::string>{dienst.umgebung()});
    ASSERT_TRUE(talsteg->bereit());
  }

  // Links the device by scanning the current code; ends "verbunden".
  void verknuepfe() {
    const auto a = talsteg->rufe("POST", "/anmelden");
    ASSERT_EQ(a.status, 200) << a.koerper;
    ASSERT_EQ(talsteg->warteAufStatus("qr")["status"], "qr");
    ASSERT_EQ(dienst.befehl({{"befehl", "scannen"}})["ok"], true);
    ASSERT_EQ(talsteg->warteAufStatus("verbunden")["status"], "verbunden");
  }
};

TEST_F(MitDienst, QrVerknuepfungBisVerbunden) {
  starte();
  auto a = talsteg->rufe("POST", "/anmelden");
  ASSERT_EQ(a.status, 200) << a.koerper;
  const std::string erstes = a.json()["status"];
  EXPECT_TRUE(erstes == "verbindet" || erstes == "qr") << erstes;

  const Json qr = talsteg->warteAufStatus("qr");
  ASSERT_EQ(qr["status"], "qr");
  EXPECT_EQ(qr["qrBild"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_GT(qr["qrBis"].get<std::int64_t>(), gemeinsam::unixMillis(std::chrono::system_clock::now()));

  // A second request during the attempt starts nothing and shows the same code.
  a = talsteg->rufe("POST", "/anmelden");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json()["qrBild"], qr["qrBild"]);

  ASSERT_EQ(dienst.befehl({{"befehl", "scannen"}})["ok"], true);
  const Json verbunden = talsteg->warteAufStatus("verbunden");
  ASSERT_EQ(verbunden["status"], "verbunden");
  EXPECT_EQ(verbunden["name"], "Anna");
  EXPECT_EQ(verbunden["nummer"], kNummer);
  EXPECT_FALSE(verbunden.contains("qrBild"));
  EXPECT_FALSE(verbunden.contains("qrBis"));

  // Linked and connected: nothing to do.
  a = talsteg->rufe("POST", "/anmelden");
  EXPECT_EQ(a.json()["status"], "verbunden");

  // A dropped connection shows as "getrennt" until the client is back by itself.
  ASSERT_EQ(dienst.befehl({{"befehl", "trennen"}, {"sperrzeit", 1000}})["ok"], true);
  const Json getrennt = talsteg->warteAufStatus("getrennt");
  EXPECT_EQ(getrennt["status"], "getrennt");
  EXPECT_FALSE(getrennt.contains("grund"));
  EXPECT_EQ(talsteg->warteAufStatus("verbunden", 15s)["status"], "verbunden");

  // Restart on the linked folder: connects by itself.
  talsteg->prozess().schliesseEingabe();
  ASSERT_EQ(talsteg->prozess().warte(), 0);
  starte();
  const std::string nachStart = talsteg->status()["status"];
  EXPECT_TRUE(nachStart == "verbindet" || nachStart == "verbunden") << nachStart;
  EXPECT_EQ(talsteg->warteAufStatus("verbunden")["nummer"], kNummer);
}

TEST_F(MitDienst, CodesLaufenAbUndEinNeuerVersuchBeginnt) {
  ASSERT_EQ(dienst.befehl({{"befehl", "qrTakt"}, {"erste", 200}, {"weitere", 200}, {"anzahl", 2}})["ok"], true);
  starte();
  ASSERT_EQ(talsteg->rufe("POST", "/anmelden").status, 200);
  const Json abgelaufen = talsteg->warteAufStatus("abgemeldet");
  EXPECT_EQ(abgelaufen["grund"], "qr-abgelaufen");
  EXPECT_FALSE(abgelaufen.contains("qrBild"));
  EXPECT_FALSE(abgelaufen.contains("qrBis"));
  ASSERT_EQ(dienst.befehl({{"befehl", "qrTakt"}, {"erste", 60000}, {"weitere", 60000}, {"anzahl", 2}})["ok"], true);
  // The attempt has ended, so a new one starts.
  Json nochmal;
  ASSERT_TRUE(warteBis([&] {
    const auto a = talsteg->rufe("POST", "/anmelden");
    return a.status == 200;
  }));
  EXPECT_EQ(talsteg->warteAufStatus("qr")["status"], "qr");
}

TEST_F(MitDienst, FehlerDesQrKanals) {
  struct Fall {
    Json ereignis;
    std::string status;
    std::string grund;
  };
  const std::vector<Fall> faelle = {
      {{{"befehl", "qrEreignis"}, {"name", "error"}, {"fehler", "Scan kaputt"}}, "fehler", "Scan kaputt"},
      {{{"befehl", "qrEreignis"}, {"name", "error"}}, "fehler", "anmeldung"},
      {{{"befehl", "qrEreignis"}, {"name", "err-client-outdated"}}, "veraltet", ""},
      {{{"befehl", "qrEreignis"}, {"name", "err-unexpected-state"}}, "fehler", "err-unexpected-state"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.ereignis.dump());
    TempOrdner eigener;
    Talsteg t(eigener.pfad(), {dienst.umgebung()});
    ASSERT_TRUE(t.bereit());
    ASSERT_EQ(t.rufe("POST", "/anmelden").status, 200);
    ASSERT_EQ(t.warteAufStatus("qr")["status"], "qr");
    ASSERT_EQ(dienst.befehl(fall.ereignis)["ok"], true);
    const Json z = t.warteAufStatus(fall.status);
    EXPECT_EQ(z["status"], fall.status);
    EXPECT_EQ(z.value("grund", ""), fall.grund);
  }
}

TEST_F(MitDienst, EreignisseDesDienstes) {
  starte();
  verknuepfe();
  const auto vorher = gemeinsam::inMillis(std::chrono::hours(1));
  ASSERT_EQ(dienst.befehl({{"befehl", "sperre"}, {"code", 101}, {"dauer", 3600000}})["ok"], true);
  const Json gesperrt = talsteg->warteAufStatus("gesperrt");
  ASSERT_EQ(gesperrt["status"], "gesperrt");
  EXPECT_FALSE(gesperrt.value("grund", "").empty());
  EXPECT_GE(gesperrt["gesperrtBis"].get<std::int64_t>(), vorher);
  EXPECT_LT(gesperrt["gesperrtBis"].get<std::int64_t>(), vorher + 60000);
}

TEST_F(MitDienst, ErsetztVeraltetAbgelehnt) {
  struct Fall {
    Json befehl;
    std::string status;
    std::string grund;
  };
  const std::vector<Fall> faelle = {
      {{{"befehl", "ersetzt"}}, "ersetzt", ""},
      {{{"befehl", "veraltet"}}, "veraltet", ""},
      {{{"befehl", "abgelehnt"}, {"code", 409}}, "fehler", "verbindung-409"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.befehl.dump());
    starte();
    verknuepfe();
    ASSERT_EQ(dienst.befehl(fall.befehl)["ok"], true);
    const Json z = talsteg->warteAufStatus(fall.status);
    EXPECT_EQ(z["status"], fall.status);
    EXPECT_EQ(z.value("grund", ""), fall.grund);
    talsteg->rufe("POST", "/abmelden");
    EXPECT_EQ(talsteg->prozess().warte(), 3);
  }
}

TEST_F(MitDienst, AbmeldungAmHandyEndetMitDrei) {
  starte();
  verknuepfe();
  ASSERT_EQ(dienst.befehl({{"befehl", "abmelden"}})["ok"], true);
  EXPECT_EQ(talsteg->prozess().warte(), 3);
  EXPECT_FALSE(fs::exists(ordner / "sitzung.db"));
  EXPECT_FALSE(fs::exists(ordner / "nachrichten.db"));
  EXPECT_TRUE(fs::exists(ordner / "bruecke.lock"));
  // The next start finds an unlinked device.
  starte();
  EXPECT_EQ(talsteg->status()["status"], "abgemeldet");
}

TEST_F(MitDienst, AbmeldenMitUndOhneBestaetigung) {
  for (const bool bestaetigt : {true, false}) {
    SCOPED_TRACE(bestaetigt);
    starte();
    verknuepfe();
    if (!bestaetigt) {
      ASSERT_EQ(dienst.befehl({{"befehl", "abmeldenFehler"}, {"fehler", "nein"}})["ok"], true);
    }
    const auto a = talsteg->rufe("POST", "/abmelden");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.koerper, std::string("{\"amHandyAbgemeldet\":") + (bestaetigt ? "true" : "false") + ",\"ok\":true}\n");
    EXPECT_EQ(talsteg->prozess().warte(), 3);
    EXPECT_FALSE(fs::exists(ordner / "sitzung.db"));
  }
}

}  // namespace
}  // namespace talsteg::test
