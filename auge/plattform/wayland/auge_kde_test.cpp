// The `auge` program on a headless KWin desktop, black-box over its JSON lines, with
// gtk3-widget-factory and a zenity password dialog on it: KWin grants `auge` its window
// management, fake input and screenshot service, so windows, keys and capture answer as on
// sway; a copy of `auge` that KWin grants nothing falls back to what the accessibility bus
// knows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "auge/plattform/wayland/kde_testdesktop.h"
#include "auge/test/augeprozess.h"
#include "auge/test/jpegbild.h"
#include "auge/test/beispielprogramme.h"
#include "auge/test/warte.h"
#include "gemeinsam/json.h"

namespace auge::wayland {
namespace {

using namespace std::chrono_literals;
using gemeinsam::Json;

using auge::test::umgebungJetzt;
using auge::test::warte;

struct Welt {
  test::KdeDesktop kde{{AUGE_PFAD}};
  pid_t fabrik = 0;
  pid_t zenity = 0;
  std::unique_ptr<auge::test::AugeProzess> auge;
  Json frage(const Json& anfrage) const { return auge->frage(anfrage); }
};
Welt* welt = nullptr;

class DesktopUmgebung : public ::testing::Environment {
 public:
  void SetUp() override {
    welt = new Welt;
    if (!welt->kde.laeuft()) return;
    auge::test::starteBeispielprogramme(welt->kde, welt->fabrik, welt->zenity);
    welt->auge = std::make_unique<auge::test::AugeProzess>(AUGE_PFAD, umgebungJetzt());
  }
  void TearDown() override {
    delete welt;
    welt = nullptr;
  }
};
const auto* umgebung = ::testing::AddGlobalTestEnvironment(new DesktopUmgebung);

#define KWIN_NOETIG()                                               \
  if (!welt->kde.kwinDa()) GTEST_SKIP() << welt->kde.grund();       \
  ASSERT_TRUE(welt->kde.laeuft()) << welt->kde.grund();             \
  ASSERT_TRUE(welt->auge != nullptr)

Json fensterVon(auge::test::AugeProzess& a, pid_t pid) {
  for (const auto& f : a.frage({{"befehl", "fenster"}}).value("fenster", Json::array())) {
    if (f.value("pid", 0) == pid) return f;
  }
  return {};
}
Json fensterVon(pid_t pid) { return fensterVon(*welt->auge, pid); }

void bedienungAn(auge::test::AugeProzess& a) {
  ASSERT_EQ(a.frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
}

// A whole walk where it can be had (a program that has just lost or gained the focus may
// let a walk run into its time limit).
Json ganzerBaum(pid_t pid) {
  Json antwort;
  for (int versuch = 0; versuch < 8; ++versuch) {
    antwort = welt->frage({{"befehl", "baum"}, {"pid", pid}});
    if (antwort["ok"] == true && antwort["abgeschnitten"] == false &&
        !antwort["elemente"].empty()) {
      break;
    }
    std::this_thread::sleep_for(250ms);
  }
  return antwort;
}

Json element(const Json& antwort, std::string_view rolle, std::string_view name = {}) {
  for (const auto& e : antwort.value("elemente", Json::array())) {
    if (e["rolle"] == rolle && (name.empty() || e["name"] == name)) return e;
  }
  return {};
}

// Activates the program's window through KWin, as a click on it would.
void aktiviere(pid_t pid) {
  ASSERT_TRUE(welt->kde.aktiviere(pid));
  ASSERT_TRUE(warte([&] { return fensterVon(pid).value("vorn", false); }))
      << welt->frage({{"befehl", "fenster"}}).dump();
}

// zenity's Cancel button takes the focus, so zenity can be in front with the eyes open.
void fokussiereZenityAbbrechen() {
  aktiviere(welt->fabrik);
  Json abbrechen = element(ganzerBaum(welt->zenity), "knopf", "Cancel");
  ASSERT_TRUE(abbrechen.is_object());
  ASSERT_EQ(welt->frage({{"befehl", "aktion"}, {"pid", welt->zenity}, {"eid", abbrechen["eid"]},
                         {"art", "fokus"}}),
            Json::parse(R"({"ok":true})"));
  aktiviere(welt->zenity);
  ASSERT_TRUE(warte([] { return welt->frage({{"befehl", "status"}})["sichereEingabe"] == false; }));
}

using ::auge::test::dekodiere;
using ::auge::test::Rgb;

TEST(AugeKde, StatusUndFensterMitOrtProzessUndVorn) {
  KWIN_NOETIG();
  Json status = welt->frage({{"befehl", "status"}});
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["bildschirm"], true);

  Json fabrik = fensterVon(welt->fabrik);
  Json zenity = fensterVon(welt->zenity);
  ASSERT_TRUE(fabrik.is_object() && zenity.is_object());
  EXPECT_EQ(zenity["titel"], "Anmeldung");
  EXPECT_EQ(zenity["app"], "Zenity");
  EXPECT_EQ(zenity["bundle"], "zenity");
  EXPECT_NE(fabrik["fid"], zenity["fid"]);
  // KWin's places: the window without the shadow GTK draws around it, on the screen.
  EXPECT_GE(fabrik["rahmen"]["b"].get<int>(), 800);
  EXPECT_GE(zenity["rahmen"]["h"].get<int>(), 100);
  for (const Json& f : {fabrik, zenity}) {
    EXPECT_GE(f["rahmen"]["x"].get<int>(), 0);
    EXPECT_LE(f["rahmen"]["x"].get<int>() + f["rahmen"]["b"].get<int>(), 1600);
  }
  // One window in front, and it follows activation; the front one comes first.
  for (pid_t vorn : {welt->zenity, welt->fabrik}) {
    aktiviere(vorn);
    Json liste = welt->frage({{"befehl", "fenster"}})["fenster"];
    int zahl = 0;
    for (const auto& f : liste) zahl += f["vorn"].get<bool>() ? 1 : 0;
    EXPECT_EQ(zahl, 1) << liste.dump();
    ASSERT_FALSE(liste.empty());
    EXPECT_EQ(liste[0]["pid"], vorn) << liste.dump();
  }
}

TEST(AugeKde, FotoZeigtDasFensterImHintergrundOhneEsZuHeben) {
  KWIN_NOETIG();
  bedienungAn(*welt->auge);
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  Json fabrik = fensterVon(welt->fabrik);
  Json foto = welt->frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 1600}});
  ASSERT_EQ(foto["ok"], true) << foto.dump();
  EXPECT_EQ(foto["typ"], "jpg");
  EXPECT_EQ(foto["rahmen"], fabrik["rahmen"]);
  Rgb bild = dekodiere(foto["data"]);
  EXPECT_EQ(bild.breite, fabrik["rahmen"]["b"].get<int>());
  EXPECT_EQ(bild.hoehe, fabrik["rahmen"]["h"].get<int>());
  // KWin draws the window by itself: zenity stayed in front.
  EXPECT_EQ(fensterVon(welt->zenity)["vorn"], true);
  // The picture is the factory's, cut without its shadow: a check box's label, placed with
  // the extents in screen coordinates, is darker than the window around it, and the window's
  // corner is the window's light background, not the dark shadow.
  Json antwort = ganzerBaum(welt->fabrik);
  Json haken = element(antwort, "haken", "checkbutton");
  ASSERT_TRUE(haken.is_object()) << antwort.dump();
  int x0 = haken["rahmen"]["x"].get<int>() - fabrik["rahmen"]["x"].get<int>();
  int y0 = haken["rahmen"]["y"].get<int>() - fabrik["rahmen"]["y"].get<int>();
  ASSERT_GE(x0, 0);
  ASSERT_GE(y0, 0);
  int dunkel = 255;
  for (int y = y0; y < y0 + haken["rahmen"]["h"].get<int>() && y < bild.hoehe; ++y) {
    for (int x = x0; x < x0 + haken["rahmen"]["b"].get<int>() && x < bild.breite; ++x) {
      dunkel = std::min<int>(dunkel, bild.at(x, y)[1]);
    }
  }
  EXPECT_LT(dunkel, 120);
  EXPECT_GT(bild.at(bild.breite / 2, bild.hoehe - 3)[1], 180);

  Json klein = welt->frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 400}});
  ASSERT_EQ(klein["ok"], true);
  EXPECT_EQ(klein["breite"], 400);
  EXPECT_EQ(welt->frage({{"befehl", "foto"}, {"fid", 4000000}}),
            Json::parse(R"({"ok":false,"fehler":"fenster_weg"})"));
}

TEST(AugeKde, TasteErreichtNurDasZielprogramm) {
  KWIN_NOETIG();
  bedienungAn(*welt->auge);
  // A key for zenity in the background: zenity comes forward for it, the factory gets the
  // focus back, and zenity's focus has moved from its Cancel button back into the password
  // field, which shows once zenity is in front again: the eyes close, and keys are refused.
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  aktiviere(welt->fabrik);
  EXPECT_EQ(welt->frage({{"befehl", "taste"}, {"pid", welt->zenity}, {"taste", "umschalt-tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_EQ(fensterVon(welt->fabrik)["vorn"], true);
  EXPECT_EQ(welt->frage({{"befehl", "taste"}, {"pid", 999999}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"nicht_moeglich"})"));
  aktiviere(welt->zenity);
  EXPECT_TRUE(warte([] { return welt->frage({{"befehl", "status"}})["sichereEingabe"] == true; }));
  EXPECT_EQ(welt->frage({{"befehl", "taste"}, {"pid", welt->zenity}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"augen_zu"})"));
  aktiviere(welt->fabrik);
}

// A program named with --eigen-pid is protected on KDE as everywhere: not listed, not
// captured, no keys.
TEST(AugeKde, EigenesProgrammBleibtGeschuetzt) {
  KWIN_NOETIG();
  std::string skript = welt->kde.ordner() + "/auge-eigen";
  std::ofstream(skript) << "#!/bin/sh\nexec " << AUGE_PFAD << " --eigen-pid=" << welt->fabrik
                        << "\n";
  ASSERT_EQ(chmod(skript.c_str(), 0755), 0);
  auge::test::AugeProzess eigen(skript, umgebungJetzt());
  ASSERT_NO_FATAL_FAILURE(bedienungAn(eigen));
  EXPECT_TRUE(fensterVon(eigen, welt->zenity).is_object());
  EXPECT_FALSE(fensterVon(eigen, welt->fabrik).is_object());
  Json fid = fensterVon(welt->fabrik)["fid"];
  EXPECT_EQ(eigen.frage({{"befehl", "foto"}, {"fid", fid}}),
            Json::parse(R"({"ok":false,"fehler":"eigen"})"));
  EXPECT_EQ(eigen.frage({{"befehl", "taste"}, {"pid", welt->fabrik}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"eigen"})"));
  // auge's parent, the test, too.
  EXPECT_EQ(eigen.frage({{"befehl", "taste"}, {"pid", getpid()}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"eigen"})"));
}

// A copy of `auge` at another path has no .desktop entry: KWin grants it nothing, and it
// answers as on a desktop whose compositor lists no windows to programs.
TEST(AugeKde, OhneFreigabeNurWasDerBusWeiss) {
  KWIN_NOETIG();
  std::string kopie = welt->kde.ordner() + "/auge-ohne-freigabe";
  std::error_code f;
  ASSERT_TRUE(std::filesystem::copy_file(AUGE_PFAD, kopie, f)) << f.message();
  auge::test::AugeProzess ohne(kopie, umgebungJetzt());
  ASSERT_NO_FATAL_FAILURE(bedienungAn(ohne));
  EXPECT_EQ(ohne.frage({{"befehl", "status"}})["bildschirm"], false);
  Json zenity = fensterVon(ohne, welt->zenity);
  ASSERT_TRUE(zenity.is_object());
  EXPECT_EQ(zenity["titel"], "Anmeldung");
  EXPECT_EQ(ohne.frage({{"befehl", "foto"}, {"fid", zenity["fid"]}}),
            Json::parse(R"({"ok":false,"fehler":"recht_fehlt"})"));
  EXPECT_EQ(ohne.frage({{"befehl", "taste"}, {"pid", welt->zenity}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"nicht_moeglich"})"));
  EXPECT_EQ(ohne.fehlerText(), "");
}

TEST(AugeKde, NichtsAufDerFehlerausgabe) {
  KWIN_NOETIG();
  EXPECT_EQ(welt->auge->fehlerText(), "");
}

}  // namespace
}  // namespace auge::wayland
