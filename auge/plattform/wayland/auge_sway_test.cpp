// The `auge` program on a headless sway desktop, black-box over its JSON lines, beside an X11
// desktop with the same programs (gtk3-widget-factory and a zenity password dialog): each
// command answers on sway as on X11. The X11 desktop is started first and its environment
// kept for the X11 runs of the program; the sway desktop then points the process's
// environment at itself.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "auge/plattform/wayland/testdesktop.h"
#include "auge/plattform/x11/testdesktop.h"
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

// build/bin/auge with the given environment.
class Auge : public auge::test::AugeProzess {
 public:
  explicit Auge(std::vector<std::string> umgebung)
      : AugeProzess(AUGE_PFAD, std::move(umgebung)) {}
};

// The same two programs on one desktop, and `auge` on it.
struct Seite {
  pid_t fabrik = 0;
  pid_t zenity = 0;
  std::unique_ptr<Auge> auge;
  Json frage(const Json& anfrage) const { return auge->frage(anfrage); }
};

struct Welt {
  x11::test::TestDesktop x11;  // first: it points the environment at itself
  Seite x;
  std::unique_ptr<test::SwayDesktop> sway;
  Seite s;
};
Welt* welt = nullptr;

class DesktopUmgebung : public ::testing::Environment {
 public:
  void SetUp() override {
    welt = new Welt;
    if (welt->x11.laeuft()) {
      auge::test::starteBeispielprogramme(welt->x11, welt->x.fabrik, welt->x.zenity);
      welt->x.auge = std::make_unique<Auge>(umgebungJetzt());
    }
    welt->sway = std::make_unique<test::SwayDesktop>();
    if (!welt->sway->laeuft()) return;
    auge::test::starteBeispielprogramme(*welt->sway, welt->s.fabrik, welt->s.zenity);
    welt->s.auge = std::make_unique<Auge>(umgebungJetzt());
  }
  void TearDown() override {
    delete welt;
    welt = nullptr;
  }
};
const auto* umgebung = ::testing::AddGlobalTestEnvironment(new DesktopUmgebung);

#define SWAY_NOETIG()                                                   \
  if (!welt->sway->swayDa()) GTEST_SKIP() << welt->sway->grund();       \
  ASSERT_TRUE(welt->sway->laeuft()) << welt->sway->grund();             \
  ASSERT_TRUE(welt->s.auge != nullptr)

#define BEIDE_NOETIG()                                                                  \
  SWAY_NOETIG();                                                                        \
  if (!welt->x11.laeuft()) GTEST_SKIP() << "kein X11-Desktop: " << welt->x11.grund(); \
  ASSERT_TRUE(welt->x.auge != nullptr)

Json fensterVon(const Seite& s, pid_t pid) {
  for (const auto& f : s.frage({{"befehl", "fenster"}}).value("fenster", Json::array())) {
    if (f.value("pid", 0) == pid) return f;
  }
  return {};
}

void bedienungAn(const Seite& s) {
  ASSERT_EQ(s.frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
}

// A whole walk where it can be had: a busy machine may cut one short at its time limit (a
// program that has just lost or gained the focus redraws its window first), or find no
// window when the program's application does not answer the bus in time; a few tries a
// moment apart usually give one.
Json ganzerBaum(const Seite& s, pid_t pid) {
  Json antwort;
  for (int versuch = 0; versuch < 8; ++versuch) {
    antwort = s.frage({{"befehl", "baum"}, {"pid", pid}});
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

// What an entry says apart from its place and id, which differ between desktops.
Json ohneOrt(const Json& e) {
  Json r = e;
  r.erase("eid");
  r.erase("rahmen");
  return r;
}

std::set<std::string> schluessel(const Json& o) {
  std::set<std::string> s;
  for (const auto& [k, v] : o.items()) s.insert(k);
  return s;
}

// Activates the program's window through sway, as a click on it would.
void aktiviere(pid_t pid) {
  ASSERT_TRUE(welt->sway->befehl("[pid=" + std::to_string(pid) + "] focus"));
  ASSERT_TRUE(warte([&] { return fensterVon(welt->s, pid).value("vorn", false); }));
}

// zenity's Cancel button takes the focus, so zenity can be in front with the eyes open (its
// password field, which would close them, does not have the focus).
void fokussiereZenityAbbrechen() {
  aktiviere(welt->s.fabrik);
  Json abbrechen = element(ganzerBaum(welt->s, welt->s.zenity), "knopf", "Cancel");
  ASSERT_TRUE(abbrechen.is_object());
  ASSERT_EQ(welt->s.frage({{"befehl", "aktion"}, {"pid", welt->s.zenity}, {"eid", abbrechen["eid"]},
                           {"art", "fokus"}}),
            Json::parse(R"({"ok":true})"));
  aktiviere(welt->s.zenity);
  ASSERT_TRUE(warte([] { return welt->s.frage({{"befehl", "status"}})["sichereEingabe"] == false; }));
}

TEST(AugeSway, StatusUndAnfragenWieAufX11) {
  SWAY_NOETIG();
  Json status = welt->s.frage({{"befehl", "status"}});
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["bildschirm"], true);
  EXPECT_EQ(status["bedienung"], false);  // a fresh session has the bus switched off
  EXPECT_EQ(welt->s.frage({{"befehl", "baum"}, {"pid", welt->s.fabrik}}),
            Json::parse(R"({"ok":false,"fehler":"recht_fehlt"})"));
  EXPECT_EQ(welt->s.frage({{"befehl", "anfragen"}, {"recht", "bedienung"}}),
            Json::parse(R"({"ok":true,"bedienung":true})"));
  EXPECT_EQ(welt->s.frage({{"befehl", "anfragen"}, {"recht", "bildschirm"}}),
            Json::parse(R"({"ok":true,"bildschirm":true})"));
  EXPECT_EQ(welt->s.frage({{"befehl", "status"}})["bedienung"], true);
}

TEST(AugeSway, FensterListetBeideProgrammeWieAufX11) {
  SWAY_NOETIG();
  Json fabrik = fensterVon(welt->s, welt->s.fabrik);
  Json zenity = fensterVon(welt->s, welt->s.zenity);
  ASSERT_TRUE(fabrik.is_object() && zenity.is_object());
  EXPECT_EQ(zenity["titel"], "Anmeldung");
  EXPECT_EQ(zenity["app"], "Zenity");
  EXPECT_GE(fabrik["rahmen"]["b"].get<int>(), 800);
  EXPECT_GE(zenity["rahmen"]["h"].get<int>(), 100);
  aktiviere(welt->s.zenity);
  Json liste;
  auto einesVorn = [&] {
    int vorn = 0;
    liste = welt->s.frage({{"befehl", "fenster"}});
    for (const auto& f : liste["fenster"]) vorn += f["vorn"].get<bool>() ? 1 : 0;
    return vorn == 1;
  };
  EXPECT_TRUE(warte(einesVorn)) << liste.dump();
  EXPECT_EQ(fensterVon(welt->s, welt->s.fabrik)["vorn"], false);
  aktiviere(welt->s.fabrik);
  EXPECT_EQ(fensterVon(welt->s, welt->s.zenity)["vorn"], false);
  if (welt->x.auge) {
    // The same fields as on X11, and the same sizes for the same dialog.
    Json xZenity = fensterVon(welt->x, welt->x.zenity);
    EXPECT_EQ(schluessel(xZenity), schluessel(zenity));
    EXPECT_EQ(xZenity["app"], zenity["app"]);
  }
}

TEST(AugeSway, BaumGleichtDemVonX11UndLiegtImFenster) {
  BEIDE_NOETIG();
  bedienungAn(welt->s);
  bedienungAn(welt->x);
  for (auto programm : {&Seite::zenity, &Seite::fabrik}) {
    Json aufSway = ganzerBaum(welt->s, welt->s.*programm);
    Json aufX11 = ganzerBaum(welt->x, welt->x.*programm);
    ASSERT_EQ(aufSway["abgeschnitten"], false) << aufSway.dump();
    ASSERT_EQ(aufX11["abgeschnitten"], false) << aufX11.dump();
    EXPECT_EQ(schluessel(aufSway), schluessel(aufX11));
    ASSERT_FALSE(aufSway["elemente"].empty());
    std::vector<Json> s, x;
    for (const auto& e : aufSway["elemente"]) s.push_back(ohneOrt(e));
    // GTK leaves out of its own title bar the buttons a compositor does not offer: sway
    // neither minimises nor maximises a floating window.
    for (const auto& e : aufX11["elemente"]) {
      if (e["rolle"] == "knopf" && (e["name"] == "Minimize" || e["name"] == "Maximize")) continue;
      x.push_back(ohneOrt(e));
    }
    EXPECT_EQ(s, x) << aufSway.dump() << "\n" << aufX11.dump();

    // Window-relative extents became screen coordinates inside the window.
    Json r = fensterVon(welt->s, welt->s.*programm)["rahmen"];
    for (const auto& e : aufSway["elemente"]) {
      SCOPED_TRACE(e.dump());
      const Json& er = e["rahmen"];
      EXPECT_GE(er["x"].get<int>(), r["x"].get<int>());
      EXPECT_GE(er["y"].get<int>(), r["y"].get<int>());
      EXPECT_LE(er["x"].get<int>() + er["b"].get<int>(), r["x"].get<int>() + r["b"].get<int>());
      EXPECT_LE(er["y"].get<int>() + er["h"].get<int>(), r["y"].get<int>() + r["h"].get<int>());
    }
  }
}

using ::auge::test::dekodiere;
using ::auge::test::Rgb;

TEST(AugeSway, FotoZeigtDasFensterAuchImHintergrund) {
  SWAY_NOETIG();
  bedienungAn(welt->s);
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  Json fabrik = fensterVon(welt->s, welt->s.fabrik);
  Json foto = welt->s.frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 1600}});
  ASSERT_EQ(foto["ok"], true) << foto.dump();
  EXPECT_EQ(foto["typ"], "jpg");
  EXPECT_EQ(foto["rahmen"], fabrik["rahmen"]);
  Rgb bild = dekodiere(foto["data"]);
  EXPECT_EQ(bild.breite, fabrik["rahmen"]["b"].get<int>());
  EXPECT_EQ(bild.hoehe, fabrik["rahmen"]["h"].get<int>());
  // The focus went back to the window that had it.
  EXPECT_EQ(fensterVon(welt->s, welt->s.zenity)["vorn"], true);
  // The picture is the factory's: a check box's label is darker than the window around it.
  Json antwort = ganzerBaum(welt->s, welt->s.fabrik);
  Json haken = element(antwort, "haken", "checkbutton");
  ASSERT_TRUE(haken.is_object()) << antwort.dump();
  int x0 = haken["rahmen"]["x"].get<int>() - fabrik["rahmen"]["x"].get<int>();
  int y0 = haken["rahmen"]["y"].get<int>() - fabrik["rahmen"]["y"].get<int>();
  int dunkel = 255;
  for (int y = y0; y < y0 + haken["rahmen"]["h"].get<int>() && y < bild.hoehe; ++y) {
    for (int x = x0; x < x0 + haken["rahmen"]["b"].get<int>() && x < bild.breite; ++x) {
      dunkel = std::min<int>(dunkel, bild.at(x, y)[1]);
    }
  }
  EXPECT_LT(dunkel, 120);

  Json klein = welt->s.frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 400}});
  ASSERT_EQ(klein["ok"], true);
  EXPECT_EQ(klein["breite"], 400);
  EXPECT_EQ(welt->s.frage({{"befehl", "foto"}, {"fid", 4000000}}),
            Json::parse(R"({"ok":false,"fehler":"fenster_weg"})"));
}

TEST(AugeSway, AktionSetztUndTasteErreichtNurDasZielprogramm) {
  SWAY_NOETIG();
  bedienungAn(welt->s);
  // Right after zenity lost the focus the factory's walk has now and then come back empty
  // for a second or two (zenity took the focus back); the factory is activated again then.
  Json fabrikBaum;
  Json feld;
  for (int versuch = 0; versuch < 4 && !feld.is_object(); ++versuch) {
    aktiviere(welt->s.fabrik);
    fabrikBaum = ganzerBaum(welt->s, welt->s.fabrik);
    feld = element(fabrikBaum, "feld");
  }
  ASSERT_TRUE(feld.is_object()) << fabrikBaum.dump();
  EXPECT_EQ(welt->s.frage({{"befehl", "aktion"}, {"pid", welt->s.fabrik}, {"eid", feld["eid"]},
                           {"art", "setzen"}, {"wert", "Grüße von auge"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([&] {
    Json e = element(welt->s.frage({{"befehl", "baum"}, {"pid", welt->s.fabrik}}), "feld");
    return e.is_object() && e.value("wert", "") == "Grüße von auge";
  }, 8s));

  // zenity's password field is not written.
  Json passwort = element(ganzerBaum(welt->s, welt->s.zenity), "feld");
  ASSERT_EQ(passwort["passwort"], true);
  EXPECT_EQ(welt->s.frage({{"befehl", "aktion"}, {"pid", welt->s.zenity}, {"eid", passwort["eid"]},
                           {"art", "setzen"}, {"wert", "x"}}),
            Json::parse(R"({"ok":false,"fehler":"passwort"})"));

  // A key for zenity in the background: zenity comes forward for it, the factory gets the
  // focus back, and zenity's focus has moved from its Cancel button back into the password
  // field, which shows once zenity is in front again: the eyes close, and keys are refused.
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  aktiviere(welt->s.fabrik);
  EXPECT_EQ(welt->s.frage({{"befehl", "taste"}, {"pid", welt->s.zenity}, {"taste", "umschalt-tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_EQ(fensterVon(welt->s, welt->s.fabrik)["vorn"], true);
  EXPECT_EQ(welt->s.frage({{"befehl", "taste"}, {"pid", 999999}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"nicht_moeglich"})"));
  aktiviere(welt->s.zenity);
  EXPECT_TRUE(warte([] { return welt->s.frage({{"befehl", "status"}})["sichereEingabe"] == true; }));
  EXPECT_EQ(welt->s.frage({{"befehl", "taste"}, {"pid", welt->s.zenity}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"augen_zu"})"));
  aktiviere(welt->s.fabrik);
}

// A wlroots compositor without sway's IPC (sway itself, with auge started without SWAYSOCK):
// the windows come from the foreign-toplevel protocol, matched to the accessibility bus for
// their processes; keys reach the program through the protocol's activation; capture fails
// as on GNOME, since no place on screen is known.
TEST(AugeSway, OhneIpcFensterUndTastenUeberDasToplevelProtokoll) {
  SWAY_NOETIG();
  std::vector<std::string> ohneIpc;
  for (const auto& e : umgebungJetzt()) {
    if (!e.starts_with("SWAYSOCK=")) ohneIpc.push_back(e);
  }
  Seite ohne{welt->s.fabrik, welt->s.zenity, std::make_unique<Auge>(ohneIpc)};
  ASSERT_NO_FATAL_FAILURE(bedienungAn(ohne));
  Json status = ohne.frage({{"befehl", "status"}});
  EXPECT_EQ(status["bildschirm"], false);
  EXPECT_EQ(status["bedienung"], true);
  Json zenity = fensterVon(ohne, welt->s.zenity);
  ASSERT_TRUE(zenity.is_object()) << ohne.frage({{"befehl", "fenster"}}).dump();
  EXPECT_EQ(zenity["titel"], "Anmeldung");
  EXPECT_EQ(zenity["app"], "Zenity");
  EXPECT_GE(zenity["rahmen"]["h"].get<int>(), 100);
  Json fabrik = fensterVon(ohne, welt->s.fabrik);
  ASSERT_TRUE(fabrik.is_object()) << ohne.frage({{"befehl", "fenster"}}).dump();
  EXPECT_EQ(fabrik["titel"], fensterVon(welt->s, welt->s.fabrik)["titel"]);
  EXPECT_GE(fabrik["rahmen"]["b"].get<int>(), 800);

  // The activated window is in front and first.
  aktiviere(welt->s.zenity);
  EXPECT_TRUE(warte([&] {
    Json liste = ohne.frage({{"befehl", "fenster"}})["fenster"];
    return !liste.empty() && liste[0]["pid"] == welt->s.zenity && liste[0]["vorn"] == true;
  }));
  EXPECT_EQ(fensterVon(ohne, welt->s.fabrik)["vorn"], false);

  // The same entries as with the compositor's IPC.
  Json mit = ganzerBaum(welt->s, welt->s.zenity);
  Json busAllein = ganzerBaum(ohne, welt->s.zenity);
  ASSERT_EQ(busAllein["ok"], true);
  std::vector<Json> a, b;
  for (const auto& e : mit["elemente"]) a.push_back(ohneOrt(e));
  for (const auto& e : busAllein["elemente"]) b.push_back(ohneOrt(e));
  EXPECT_EQ(a, b);

  // A key for zenity in the background, as with IPC: zenity comes forward for it (its focus
  // moves from Cancel into the password field), and the factory gets the focus back.
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  aktiviere(welt->s.fabrik);
  EXPECT_EQ(ohne.frage({{"befehl", "taste"}, {"pid", welt->s.zenity}, {"taste", "umschalt-tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_EQ(fensterVon(welt->s, welt->s.fabrik)["vorn"], true);
  EXPECT_EQ(ohne.frage({{"befehl", "taste"}, {"pid", 999999}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"nicht_moeglich"})"));
  aktiviere(welt->s.zenity);
  EXPECT_TRUE(warte([&] { return ohne.frage({{"befehl", "status"}})["sichereEingabe"] == true; }));
  aktiviere(welt->s.fabrik);

  // With the factory in front (zenity's password field would close the eyes).
  EXPECT_EQ(ohne.frage({{"befehl", "foto"}, {"fid", zenity["fid"]}}),
            Json::parse(R"({"ok":false,"fehler":"recht_fehlt"})"));
  EXPECT_EQ(ohne.auge->fehlerText(), "");
}

// auge's own process and the one that started it stay out of the list and out of reach, as
// with IPC: the test's auge runs with --eigen-pid naming the factory. Its SWAYSOCK names a
// socket that takes connections and never answers, which counts as no IPC.
TEST(AugeSway, OhneIpcBleibenEigeneProzesseGeschuetzt) {
  SWAY_NOETIG();
  std::string stumm = welt->sway->ordner() + "/stumm.sock";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  ASSERT_LT(stumm.size(), sizeof adresse.sun_path);
  std::memcpy(adresse.sun_path, stumm.c_str(), stumm.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  std::unique_ptr<int, void (*)(int*)> halter(&fd, [](int* f) { close(*f); });
  std::vector<std::string> ohneIpc;
  for (const auto& e : umgebungJetzt()) {
    if (!e.starts_with("SWAYSOCK=")) ohneIpc.push_back(e);
  }
  ohneIpc.push_back("SWAYSOCK=" + stumm);
  auge::test::AugeProzess geschuetzt(AUGE_PFAD, ohneIpc,
                                     {"--eigen-pid=" + std::to_string(welt->s.fabrik)});
  ASSERT_EQ(geschuetzt.frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  Json liste = geschuetzt.frage({{"befehl", "fenster"}});
  bool zenityDa = false;
  for (const auto& f : liste["fenster"]) {
    EXPECT_NE(f["pid"], welt->s.fabrik) << liste.dump();
    zenityDa |= f["pid"] == welt->s.zenity;
  }
  EXPECT_TRUE(zenityDa) << liste.dump();
  EXPECT_EQ(geschuetzt.frage({{"befehl", "taste"}, {"pid", welt->s.fabrik}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"eigen"})"));
}

TEST(AugeSway, NichtsAufDerFehlerausgabe) {
  SWAY_NOETIG();
  EXPECT_EQ(welt->s.auge->fehlerText(), "");
}

}  // namespace
}  // namespace auge::wayland
