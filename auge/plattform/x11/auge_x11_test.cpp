// The `auge` program on a real desktop, black-box over its JSON lines: Xvfb, openbox, the
// accessibility bus, gtk3-widget-factory and a zenity password dialog, started once for this
// executable. The in-process backend only helps to look at what the program did.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "auge/plattform/x11/testdesktop.h"
#include "auge/plattform/x11_fabrik.h"
#include "auge/test/augeprozess.h"
#include "auge/test/jpegbild.h"
#include "auge/test/beispielprogramme.h"
#include "auge/test/warte.h"
#include "gemeinsam/json.h"

namespace auge::x11 {
namespace {

using namespace std::chrono_literals;
using gemeinsam::Json;
using test::TestDesktop;
using auge::test::warte;

// build/bin/auge on the test process's environment (the desktop's).
class Auge : public auge::test::AugeProzess {
 public:
  Auge() : AugeProzess(AUGE_PFAD, auge::test::umgebungJetzt()) {}
};

struct Welt {
  TestDesktop desktop;
  pid_t fabrik = 0;
  pid_t zenity = 0;
  std::unique_ptr<Auge> auge;
  std::unique_ptr<Plattform> blick;  // the test's own view of the desktop
};
Welt* welt = nullptr;

class DesktopUmgebung : public ::testing::Environment {
 public:
  void SetUp() override {
    welt = new Welt;
    if (!welt->desktop.laeuft()) return;
    auge::test::starteBeispielprogramme(welt->desktop, welt->fabrik, welt->zenity);
    if (::testing::Test::HasFatalFailure()) return;
    welt->auge = std::make_unique<Auge>();
    welt->blick = neueX11Plattform();
  }
  void TearDown() override {
    if (welt != nullptr) {
      welt->auge.reset();
      welt->blick.reset();
    }
    delete welt;
    welt = nullptr;
  }
};
const auto* umgebung = ::testing::AddGlobalTestEnvironment(new DesktopUmgebung);

#define DESKTOP_NOETIG()                                                            \
  if (!welt->desktop.xvfbLaeuft()) GTEST_SKIP() << "Xvfb startet nicht: " << welt->desktop.grund(); \
  ASSERT_TRUE(welt->desktop.laeuft()) << welt->desktop.grund();                   \
  ASSERT_NE(welt->blick, nullptr)

Json frage(const Json& anfrage) { return welt->auge->frage(anfrage); }

Json fensterVon(pid_t pid) {
  Json liste = frage({{"befehl", "fenster"}});
  for (const auto& f : liste.value("fenster", Json::array())) {
    if (f.value("pid", 0) == pid) return f;
  }
  return {};
}

// Asks the window manager to activate the window, as a click on it would.
void aktiviere(pid_t pid) {
  Json f = fensterVon(pid);
  ASSERT_TRUE(f.is_object());
  Display* dpy = XOpenDisplay(nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = f["fid"].get<Window>();
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  XSendEvent(dpy, DefaultRootWindow(dpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  ASSERT_TRUE(warte([&] { return welt->blick->vornPid() == pid; }));
}

Json baum(pid_t pid) { return frage({{"befehl", "baum"}, {"pid", pid}}); }

// The first entry that satisfies `passt`; null when there is none.
Json erstes(const Json& antwort, const std::function<bool(const Json&)>& passt) {
  for (const auto& e : antwort.value("elemente", Json::array())) {
    if (passt(e)) return e;
  }
  return {};
}

// A walk that reaches an entry satisfying `passt`. On a busy machine a walk may stop at its
// time limit before it gets there, so it is repeated a few times. The entry's id is valid.
std::pair<Json, Json> baumMit(pid_t pid, const std::function<bool(const Json&)>& passt) {
  Json antwort;
  for (int versuch = 0; versuch < 8; ++versuch) {
    antwort = baum(pid);
    if (Json e = erstes(antwort, passt); !e.is_null()) return {antwort, e};
  }
  return {antwort, Json()};
}

bool aktivesFeld(const Json& e) { return e["rolle"] == "feld" && !e.contains("an"); }

Json element(const Json& antwort, std::string_view rolle, std::string_view name = {}) {
  for (const auto& e : antwort.value("elemente", Json::array())) {
    if (e["rolle"] == rolle && (name.empty() || e["name"] == name)) return e;
  }
  return {};
}

// The place of the element with the keyboard focus on the whole desktop; null when none.
Json fokusRahmen() {
  auto f = welt->blick->fokusElement();
  if (!f) return Json();
  auto pos = welt->blick->attribut(*f, "AXPosition");
  if (!pos) return Json();
  return Json{{"x", std::get<Punkt>(*pos).x}, {"y", std::get<Punkt>(*pos).y}};
}

// Gives the focus to the factory's first editable text field.
void fokussiereFabrikFeld() {
  Json feld = baumMit(welt->fabrik, aktivesFeld).second;
  ASSERT_TRUE(feld.is_object());
  ASSERT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->fabrik}, {"eid", feld["eid"]}, {"art", "fokus"}}),
            Json::parse(R"({"ok":true})"));
}

// zenity's Cancel button takes the focus, so zenity is in front with its eyes open (the
// password field, which would close them, does not have the focus).
void fokussiereZenityAbbrechen() {
  Json abbrechen =
      baumMit(welt->zenity, [](const Json& e) { return e["rolle"] == "knopf" && e["name"] == "Cancel"; }).second;
  ASSERT_TRUE(abbrechen.is_object());
  ASSERT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->zenity}, {"eid", abbrechen["eid"]}, {"art", "fokus"}}),
            Json::parse(R"({"ok":true})"));
  ASSERT_TRUE(warte([] {
    return welt->blick->vornPid() == welt->zenity &&
           frage({{"befehl", "status"}})["sichereEingabe"] == false;
  }));
}

TEST(AugeX11, StatusUndAnfragenSchaltenDenBarrierefreiheitsBusEin) {
  DESKTOP_NOETIG();
  Json status = frage({{"befehl", "status"}});
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["bildschirm"], true);
  EXPECT_EQ(status["bedienung"], false);  // a fresh session has the bus switched off
  EXPECT_EQ(baum(welt->fabrik), Json::parse(R"({"ok":false,"fehler":"recht_fehlt"})"));
  EXPECT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}}),
            Json::parse(R"({"ok":true,"bedienung":true})"));
  EXPECT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bildschirm"}}),
            Json::parse(R"({"ok":true,"bildschirm":true})"));
  EXPECT_EQ(frage({{"befehl", "status"}})["bedienung"], true);
}

TEST(AugeX11, FensterListetBeideProgrammeUndMarkiertDasVordere) {
  DESKTOP_NOETIG();
  Json fabrik = fensterVon(welt->fabrik);
  Json zenity = fensterVon(welt->zenity);
  ASSERT_TRUE(fabrik.is_object() && zenity.is_object());
  EXPECT_EQ(zenity["titel"], "Anmeldung");
  EXPECT_EQ(zenity["app"], "Zenity");
  EXPECT_EQ(fabrik["bundle"], "org.gtk.WidgetFactory");
  EXPECT_GE(fabrik["rahmen"]["b"].get<int>(), 800);
  EXPECT_GE(zenity["rahmen"]["h"].get<int>(), 100);
  aktiviere(welt->zenity);
  Json liste = frage({{"befehl", "fenster"}});
  int vorn = 0;
  for (const auto& f : liste["fenster"]) vorn += f["vorn"].get<bool>() ? 1 : 0;
  EXPECT_EQ(vorn, 1);
  EXPECT_EQ(fensterVon(welt->zenity)["vorn"], true);
  EXPECT_EQ(fensterVon(welt->fabrik)["vorn"], false);
}

using ::auge::test::Rgb;

// A "foto" reply's pixels; AUGE_X11_JPEG names a file to keep its JPEG in, to look at.
Rgb dekodiere(const std::string& base64) {
  if (const char* ziel = std::getenv("AUGE_X11_JPEG")) {
    const auto jpeg = ::auge::test::ausBase64(base64);
    std::ofstream(ziel, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
  }
  return ::auge::test::dekodiere(base64);
}

// The window's pixels as the X server has them.
Rgb xBild(Window w) {
  Rgb bild;
  Display* dpy = XOpenDisplay(nullptr);
  XWindowAttributes attr{};
  XGetWindowAttributes(dpy, w, &attr);
  if (XImage* roh = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attr.width),
                              static_cast<unsigned>(attr.height), AllPlanes, ZPixmap)) {
    bild.breite = roh->width;
    bild.hoehe = roh->height;
    for (int y = 0; y < roh->height; ++y) {
      for (int x = 0; x < roh->width; ++x) {
        unsigned long px = XGetPixel(roh, x, y);
        bild.pixel.push_back(static_cast<unsigned char>((px >> 16) & 0xFF));
        bild.pixel.push_back(static_cast<unsigned char>((px >> 8) & 0xFF));
        bild.pixel.push_back(static_cast<unsigned char>(px & 0xFF));
      }
    }
    XDestroyImage(roh);
  }
  XCloseDisplay(dpy);
  return bild;
}

// Mean absolute difference per channel over a region (JPEG at quality 70 stays well below 8).
double abweichung(const Rgb& a, const Rgb& b, int x0, int y0, int breite, int hoehe) {
  double summe = 0;
  for (int y = y0; y < y0 + hoehe; ++y) {
    for (int x = x0; x < x0 + breite; ++x) {
      for (int k = 0; k < 3; ++k) {
        std::size_t ia = (static_cast<std::size_t>(y) * a.breite + x) * 3 + k;
        std::size_t ib = (static_cast<std::size_t>(y) * b.breite + x) * 3 + k;
        summe += std::abs(static_cast<int>(a.pixel[ia]) - static_cast<int>(b.pixel[ib]));
      }
    }
  }
  return summe / (3.0 * breite * hoehe);
}

TEST(AugeX11, FotoZeigtDasFensterUndWeistLeeresUndVerschwundenesAb) {
  DESKTOP_NOETIG();
  aktiviere(welt->fabrik);  // zenity's focused password field would close the eyes
  Json fabrik = fensterVon(welt->fabrik);
  ASSERT_TRUE(fabrik.is_object());
  Json foto = frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 1600}});
  ASSERT_EQ(foto["ok"], true) << foto.dump();
  EXPECT_EQ(foto["typ"], "jpg");
  EXPECT_EQ(foto["rahmen"], fabrik["rahmen"]);
  Rgb bild = dekodiere(foto["data"]);
  Rgb vergleich = xBild(fabrik["fid"].get<Window>());
  ASSERT_EQ(bild.breite, vergleich.breite);
  ASSERT_EQ(bild.hoehe, vergleich.hoehe);
  // The header bar with the page switcher, and the middle where zenity may lie on top.
  EXPECT_LT(abweichung(bild, vergleich, 400, 0, 500, 50), 8.0);
  EXPECT_LT(abweichung(bild, vergleich, 560, 250, 300, 150), 8.0);

  Json klein = frage({{"befehl", "foto"}, {"fid", fabrik["fid"]}, {"maxBreite", 800}});
  ASSERT_EQ(klein["ok"], true);
  EXPECT_EQ(klein["breite"], 800);
  Rgb kleinBild = dekodiere(klein["data"]);
  EXPECT_EQ(kleinBild.breite, 800);

  // A window of one colour is refused, and so is one that has gone. It is made by the test,
  // but named after a process of its own: auge never captures its starter's windows.
  auto besitzer = welt->desktop.starte({"sleep", "60"});
  ASSERT_TRUE(besitzer);
  const pid_t pid = *besitzer;
  long wmPid = pid;
  Display* dpy = XOpenDisplay(nullptr);
  Window leer = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 50, 50, 300, 200, 0, 0, 0x3366CC);
  XChangeProperty(dpy, leer, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&wmPid), 1);
  XStoreName(dpy, leer, "leer");
  XMapWindow(dpy, leer);
  XSync(dpy, False);
  ASSERT_TRUE(warte([&] { return fensterVon(pid).is_object(); }));
  Json fid = fensterVon(pid)["fid"];
  EXPECT_TRUE(warte([&] {
    return frage({{"befehl", "foto"}, {"fid", fid}}) == Json::parse(R"({"ok":false,"fehler":"schwarz"})");
  }));
  XDestroyWindow(dpy, leer);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_EQ(frage({{"befehl", "foto"}, {"fid", fid}}),
            Json::parse(R"({"ok":false,"fehler":"fenster_weg"})"));
  welt->desktop.beende(*besitzer);
}

TEST(AugeX11, BaumListetDieBedienelementeMitNamenUndRahmen) {
  DESKTOP_NOETIG();
  ASSERT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  Json fenster = fensterVon(welt->fabrik);
  // On a busy machine the walk may reach its time limit before the end of the window (the
  // list is then cut short and says so); a few tries usually give a whole one.
  Json antwort;
  for (int versuch = 0; versuch < 5; ++versuch) {
    antwort = baum(welt->fabrik);
    ASSERT_EQ(antwort["ok"], true) << antwort.dump();
    if (antwort["abgeschnitten"] == false) break;
  }
  ASSERT_FALSE(antwort["elemente"].empty());
  const Json& r = fenster["rahmen"];
  for (const auto& e : antwort["elemente"]) {
    SCOPED_TRACE(e.dump());
    const Json& er = e["rahmen"];
    EXPECT_GE(er["x"].get<int>(), r["x"].get<int>());
    EXPECT_GE(er["y"].get<int>(), r["y"].get<int>());
    EXPECT_LE(er["x"].get<int>() + er["b"].get<int>(), r["x"].get<int>() + r["b"].get<int>());
    EXPECT_LE(er["y"].get<int>() + er["h"].get<int>(), r["y"].get<int>() + r["h"].get<int>());
  }
  EXPECT_TRUE(element(antwort, "knopf", "togglebutton").is_object());
  EXPECT_TRUE(element(antwort, "haken", "checkbutton").is_object());
  EXPECT_TRUE(element(antwort, "auswahl", "radiobutton").is_object());
  EXPECT_TRUE(element(antwort, "auswahl", "Page 2").is_object());
  EXPECT_TRUE(element(antwort, "regler").is_object());
  EXPECT_TRUE(element(antwort, "feld").is_object());
  EXPECT_TRUE(element(antwort, "menue").is_object());
  if (antwort["abgeschnitten"] == false) {  // these lie at the end of the window
    EXPECT_TRUE(element(antwort, "reiter", "page 1").is_object());
    EXPECT_TRUE(element(antwort, "zelle", "Andrea").is_object());
    EXPECT_TRUE(element(antwort, "regler", "").is_object());
  }
  bool aus = false;
  for (const auto& e : antwort["elemente"]) aus = aus || e.value("an", true) == false;
  EXPECT_TRUE(aus) << "the factory has disabled controls";

  // Page 2 holds the menu bar, whose menus are menu items.
  Json seite = element(antwort, "auswahl", "Page 2");
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->fabrik}, {"eid", seite["eid"]}, {"art", "druecken"}}),
            Json::parse(R"({"ok":true})"));
  Json zwei;
  EXPECT_TRUE(warte([&] {
    zwei = baum(welt->fabrik);
    return element(zwei, "menuepunkt", "File").is_object();
  }, 8s));
  EXPECT_TRUE(element(zwei, "menuepunkt", "Help").is_object());
  Json eins = element(zwei, "auswahl", "Page 1");
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->fabrik}, {"eid", eins["eid"]}, {"art", "druecken"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([&] { return element(baum(welt->fabrik), "haken").is_object(); }, 8s));
}

TEST(AugeX11, BaumDesDialogsMarkiertDasPasswortfeldOhneWert) {
  DESKTOP_NOETIG();
  ASSERT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  Json antwort = baum(welt->zenity);
  ASSERT_EQ(antwort["ok"], true);
  Json feld = element(antwort, "feld");
  ASSERT_TRUE(feld.is_object()) << antwort.dump();
  EXPECT_EQ(feld["passwort"], true);
  EXPECT_FALSE(feld.contains("wert"));
  EXPECT_EQ(feld["dialogTitel"], "Anmeldung");
  Json ok = element(antwort, "knopf", "OK");
  ASSERT_TRUE(ok.is_object());
  EXPECT_EQ(ok["dialogTitel"], "Anmeldung");
  EXPECT_EQ(ok["passwort"], false);
}

TEST(AugeX11, AktionDruecktSetztUndLaesstDasPasswortfeldInRuhe) {
  DESKTOP_NOETIG();
  ASSERT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  aktiviere(welt->fabrik);
  // The first enabled check box; its state is read through the test's own view.
  auto [antwort, haken] =
      baumMit(welt->fabrik, [](const Json& e) { return e["rolle"] == "haken" && !e.contains("an"); });
  ASSERT_TRUE(haken.is_object()) << antwort.dump();
  auto zustand = [&] {
    auto app = welt->blick->anwendungsElement(welt->fabrik);
    auto fenster = welt->blick->attribut(app, "AXFocusedWindow");
    if (!fenster) return -1.0;
    std::function<double(const ElementRef&, int)> such = [&](const ElementRef& e, int t) -> double {
      auto pos = welt->blick->attribut(e, "AXPosition");
      auto rolle = welt->blick->attribut(e, "AXRole");
      if (pos && rolle && std::get<std::string>(*rolle) == "AXCheckBox" &&
          std::get<Punkt>(*pos).x == haken["rahmen"]["x"].get<int>() &&
          std::get<Punkt>(*pos).y == haken["rahmen"]["y"].get<int>()) {
        return std::get<double>(*welt->blick->attribut(e, "AXValue"));
      }
      auto kinder = welt->blick->attribut(e, "AXChildren");
      if (!kinder || t > 25) return -1.0;
      for (const auto& k : std::get<Elemente>(*kinder)) {
        if (double v = such(k, t + 1); v >= 0) return v;
      }
      return -1.0;
    };
    return such(std::get<ElementRef>(*fenster), 0);
  };
  double vorher = zustand();
  ASSERT_GE(vorher, 0.0);
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->fabrik}, {"eid", haken["eid"]}, {"art", "druecken"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([&] { return zustand() == 1.0 - vorher; }));

  // A text field takes a value, and the next walk reads it back.
  Json feld = baumMit(welt->fabrik, aktivesFeld).second;
  ASSERT_TRUE(feld.is_object());
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->fabrik}, {"eid", feld["eid"]}, {"art", "setzen"}, {"wert", "Grüße von auge"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([&] {
    return !erstes(baum(welt->fabrik), [&](const Json& e) {
              return e["rahmen"] == feld["rahmen"] && e.value("wert", "") == "Grüße von auge";
            }).is_null();
  }, 8s));
  // An element id of the factory does not act on behalf of another process.
  feld = baumMit(welt->fabrik, aktivesFeld).second;
  ASSERT_TRUE(feld.is_object());
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->zenity}, {"eid", feld["eid"]}, {"art", "fokus"}}),
            Json::parse(R"({"ok":false,"fehler":"eigen"})"));

  // zenity's password field is not written, whatever the value.
  Json dialog = baum(welt->zenity);
  Json passwort = element(dialog, "feld");
  ASSERT_EQ(passwort["passwort"], true);
  EXPECT_EQ(frage({{"befehl", "aktion"}, {"pid", welt->zenity}, {"eid", passwort["eid"]}, {"art", "setzen"}, {"wert", "x"}}),
            Json::parse(R"({"ok":false,"fehler":"passwort"})"));
}

TEST(AugeX11, TasteBewegtDenFokusNurImZielprogramm) {
  DESKTOP_NOETIG();
  ASSERT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  // With zenity in front, its password field has the focus: the eyes are closed.
  aktiviere(welt->zenity);
  EXPECT_TRUE(warte([] { return frage({{"befehl", "status"}})["sichereEingabe"] == true; }));
  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", welt->zenity}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"augen_zu"})"));
  Json fid = fensterVon(welt->zenity)["fid"];
  EXPECT_EQ(frage({{"befehl", "foto"}, {"fid", fid}}),
            Json::parse(R"({"ok":false,"fehler":"augen_zu"})"));

  // The factory in front, with the focus in one of its text fields.
  aktiviere(welt->fabrik);
  ASSERT_NO_FATAL_FAILURE(fokussiereFabrikFeld());
  Json fabrikFokus;
  ASSERT_TRUE(warte([&] { return !(fabrikFokus = fokusRahmen()).is_null(); }));

  // zenity's Cancel button takes the focus (and zenity comes to the front); Shift+Tab moves
  // it back into the password field, which closes the eyes again.
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());
  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", welt->zenity}, {"taste", "umschalt-tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([] { return frage({{"befehl", "status"}})["sichereEingabe"] == true; }));

  // The factory got nothing: back in front, its focus is where it was.
  aktiviere(welt->fabrik);
  EXPECT_TRUE(warte([&] { return fokusRahmen() == fabrikFokus; })) << fokusRahmen().dump();
  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", welt->fabrik}, {"taste", "Tab"}}),
            Json::parse(R"({"ok":false,"fehler":"taste"})"));
}

// A key for a program in the background arrives: its window comes to the front for the
// press, the focus goes back afterwards, and the program's own focus has moved.
TEST(AugeX11, TasteErreichtEinProgrammImHintergrund) {
  DESKTOP_NOETIG();
  ASSERT_EQ(frage({{"befehl", "anfragen"}, {"recht", "bedienung"}})["bedienung"], true);
  aktiviere(welt->fabrik);
  ASSERT_NO_FATAL_FAILURE(fokussiereFabrikFeld());
  Json vorher;
  ASSERT_TRUE(warte([&] { return !(vorher = fokusRahmen()).is_null(); }));

  // zenity in front, its focus on a button (not the password field, which closes the eyes).
  ASSERT_NO_FATAL_FAILURE(fokussiereZenityAbbrechen());

  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", welt->fabrik}, {"taste", "tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([] { return welt->blick->vornPid() == welt->zenity; }));
  // In front, the factory's focus has left the field (to a control that may not report a
  // place); Shift+Tab, again from the background, brings it back to the field.
  aktiviere(welt->fabrik);
  EXPECT_TRUE(warte([&] { return fokusRahmen() != vorher; })) << fokusRahmen().dump();
  aktiviere(welt->zenity);
  ASSERT_TRUE(warte([] { return frage({{"befehl", "status"}})["sichereEingabe"] == false; }));
  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", welt->fabrik}, {"taste", "umschalt-tab"}}),
            Json::parse(R"({"ok":true})"));
  EXPECT_TRUE(warte([] { return welt->blick->vornPid() == welt->zenity; }));
  aktiviere(welt->fabrik);
  EXPECT_TRUE(warte([&] { return fokusRahmen() == vorher; })) << fokusRahmen().dump();
  // A process without a window gets no key, and says so.
  EXPECT_EQ(frage({{"befehl", "taste"}, {"pid", 999999}, {"taste", "tab"}}),
            Json::parse(R"({"ok":false,"fehler":"nicht_moeglich"})"));
}

TEST(AugeX11, EinAngehaltenerSitzungsbusHaeltKeinenBefehlAuf) {
  DESKTOP_NOETIG();
  // A program started while the session bus accepts connections but never answers still
  // answers "status" (the test's read gives up after 15 seconds; D-Bus's own timeout is 25).
  const pid_t bus = welt->desktop.sitzungsBus();
  ASSERT_GT(bus, 0);
  kill(bus, SIGSTOP);
  Json antwort;
  {
    Auge frisch;
    antwort = frisch.frage({{"befehl", "status"}});
  }
  kill(bus, SIGCONT);
  EXPECT_EQ(antwort.value("ok", false), true) << antwort;
  EXPECT_EQ(antwort.value("bedienung", true), false) << antwort;
  // Once the bus answers again, so does the accessibility switch.
  EXPECT_EQ(frage({{"befehl", "status"}}).value("bedienung", false), true);
}

// Runs last: after every command above, the program has written nothing to standard error
// (GLib's and the accessibility library's warnings included).
TEST(AugeX11, NichtsAufDerFehlerausgabe) {
  DESKTOP_NOETIG();
  ASSERT_TRUE(frage({{"befehl", "status"}}).value("ok", false));
  EXPECT_EQ(welt->auge->fehlerText(), "");
}

}  // namespace
}  // namespace auge::x11
