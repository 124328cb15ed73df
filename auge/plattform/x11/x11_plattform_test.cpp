// The backend against a real desktop: Xvfb, openbox, the accessibility bus, gtk3-widget-factory
// and a zenity password dialog, started once for this executable.
// gtest first: Xlib defines macros (None, Bool) that clash with its identifiers.
#include <gtest/gtest.h>

#include "auge/plattform/x11/x11_plattform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "auge/plattform/x11/testdesktop.h"
#include "auge/plattform/x11_fabrik.h"
#include "auge/test/beispielprogramme.h"

namespace auge::x11 {
namespace {

using namespace std::chrono_literals;
using test::TestDesktop;

struct Welt {
  TestDesktop desktop;
  pid_t fabrik = 0;
  pid_t zenity = 0;
  std::unique_ptr<Plattform> p;
};
Welt* welt = nullptr;

class DesktopUmgebung : public ::testing::Environment {
 public:
  void SetUp() override {
    welt = new Welt;
    if (!welt->desktop.laeuft()) return;
    auge::test::starteBeispielprogramme(welt->desktop, welt->fabrik, welt->zenity);
    if (::testing::Test::HasFatalFailure()) return;
    welt->p = neueX11Plattform();
    ASSERT_NE(welt->p, nullptr);
    welt->p->setzeStandardZeitlimit(2.0);
  }
  void TearDown() override {
    if (welt != nullptr) welt->p.reset();
    delete welt;
    welt = nullptr;
  }
};
const auto* umgebung = ::testing::AddGlobalTestEnvironment(new DesktopUmgebung);

#define DESKTOP_NOETIG()                                                            \
  if (!welt->desktop.xvfbLaeuft()) GTEST_SKIP() << "Xvfb startet nicht: " << welt->desktop.grund(); \
  ASSERT_TRUE(welt->desktop.laeuft()) << welt->desktop.grund();                   \
  ASSERT_NE(welt->p, nullptr)

Plattform& p() { return *welt->p; }

std::optional<FensterInfo> fensterVon(pid_t pid) {
  for (auto& f : p().fensterListe()) {
    if (f.besitzerPid == pid) return f;
  }
  return std::nullopt;
}

std::string text(const ElementRef& e, std::string_view attribut) {
  auto w = p().attribut(e, attribut);
  if (!w) return {};
  auto* s = std::get_if<std::string>(&*w);
  return s != nullptr ? *s : std::string();
}

Rechteck rahmenVon(const ElementRef& e) {
  Rechteck r;
  if (auto pos = p().attribut(e, "AXPosition"); pos && std::holds_alternative<Punkt>(*pos)) {
    r.x = std::get<Punkt>(*pos).x;
    r.y = std::get<Punkt>(*pos).y;
  }
  if (auto g = p().attribut(e, "AXSize"); g && std::holds_alternative<Groesse>(*g)) {
    r.breite = std::get<Groesse>(*g).breite;
    r.hoehe = std::get<Groesse>(*g).hoehe;
  }
  return r;
}

ElementRef fensterElement(pid_t pid) {
  auto app = p().anwendungsElement(pid);
  auto w = p().attribut(app, "AXFocusedWindow");
  if (!w) w = p().attribut(app, "AXWindows");
  if (!w) return nullptr;
  if (auto* e = std::get_if<ElementRef>(&*w)) return *e;
  if (auto* liste = std::get_if<Elemente>(&*w); liste != nullptr && !liste->empty()) {
    return liste->front();
  }
  return nullptr;
}

// Depth-first search for the first element that satisfies `passt`.
ElementRef suche(const ElementRef& wurzel, const std::function<bool(const ElementRef&)>& passt,
                 int tiefe = 0) {
  if (!wurzel || tiefe > 30) return nullptr;
  if (passt(wurzel)) return wurzel;
  auto kinder = p().attribut(wurzel, "AXChildren");
  if (!kinder || !std::holds_alternative<Elemente>(*kinder)) return nullptr;
  for (const auto& k : std::get<Elemente>(*kinder)) {
    if (auto t = suche(k, passt, tiefe + 1)) return t;
  }
  return nullptr;
}

ElementRef sucheRolle(const ElementRef& wurzel, std::string_view rolle, std::string_view name = {}) {
  return suche(wurzel, [&](const ElementRef& e) {
    return text(e, "AXRole") == rolle && (name.empty() || text(e, "AXTitle") == name);
  });
}

// Waits until `bedingung` holds, at most two seconds (GTK acts on its own main loop).
bool warte(const std::function<bool()>& bedingung) {
  auto ende = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < ende) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return bedingung();
}

TEST(X11Fenster, ListetBeideProgrammeMitPidTitelRahmenUndAktivemFenster) {
  DESKTOP_NOETIG();
  auto fabrik = fensterVon(welt->fabrik);
  auto zenity = fensterVon(welt->zenity);
  ASSERT_TRUE(fabrik && zenity);
  EXPECT_EQ(fabrik->ebene, 0);
  EXPECT_EQ(zenity->ebene, 0);  // a dialog is a normal window
  EXPECT_EQ(fabrik->alpha, 1.0);
  EXPECT_EQ(zenity->titel, "Anmeldung");
  EXPECT_EQ(fabrik->besitzerName, "Gtk3-widget-factory");
  ASSERT_TRUE(zenity->rahmen && fabrik->rahmen);
  EXPECT_GE(zenity->rahmen->breite, 100);
  EXPECT_GE(fabrik->rahmen->breite, 800);
  // zenity was started last and has the focus: it is in front and the frontmost program.
  auto liste = p().fensterListe();
  auto vorn = std::find_if(liste.begin(), liste.end(), [](const FensterInfo& f) {
    return f.besitzerPid == welt->fabrik || f.besitzerPid == welt->zenity;
  });
  ASSERT_NE(vorn, liste.end());
  EXPECT_EQ(vorn->besitzerPid, welt->zenity);
  EXPECT_EQ(p().vornPid(), welt->zenity);
  EXPECT_EQ(p().bundleKennung(welt->fabrik), "org.gtk.WidgetFactory");
  EXPECT_EQ(p().bundleKennung(welt->zenity), "Zenity");
  EXPECT_EQ(p().bundleKennung(999999), std::nullopt);
  // fensterInfo answers for client windows only, and not for windows that do not exist.
  ASSERT_TRUE(fabrik->nummer);
  EXPECT_EQ(p().fensterInfo(*fabrik->nummer)->besitzerPid, welt->fabrik);
  EXPECT_EQ(p().fensterInfo(0x7ffffff0u), std::nullopt);
}

// The window's pixels as the X server has them, for comparison.
Bild xBild(std::uint32_t nummer) {
  Display* dpy = XOpenDisplay(nullptr);
  Bild bild;
  XWindowAttributes attr{};
  XGetWindowAttributes(dpy, nummer, &attr);
  XImage* roh = XGetImage(dpy, nummer, 0, 0, static_cast<unsigned>(attr.width),
                          static_cast<unsigned>(attr.height), AllPlanes, ZPixmap);
  if (roh != nullptr) {
    bild.breite = roh->width;
    bild.hoehe = roh->height;
    for (int y = 0; y < roh->height; ++y) {
      for (int x = 0; x < roh->width; ++x) {
        unsigned long px = XGetPixel(roh, x, y);
        bild.pixel.push_back(static_cast<std::uint8_t>((px >> 16) & 0xFF));
        bild.pixel.push_back(static_cast<std::uint8_t>((px >> 8) & 0xFF));
        bild.pixel.push_back(static_cast<std::uint8_t>(px & 0xFF));
      }
    }
    XDestroyImage(roh);
  }
  XCloseDisplay(dpy);
  return bild;
}

std::optional<Bild> fange(std::uint32_t nummer, int breite = 0, int hoehe = 0) {
  std::optional<Bild> ergebnis;
  DienstFenster f;
  f.id = nummer;
  AufnahmeKonfig konfig;
  konfig.breite = breite;
  konfig.hoehe = hoehe;
  p().aufnahme(f, konfig, [&](AufnahmeAntwort a) { ergebnis = std::move(a.bild); });
  return ergebnis;
}

// Share of pixels in a region that differ clearly; the factory's spinners and progress bars
// move between two reads.
double anteilVerschieden(const Bild& a, const Bild& b, Rechteck r) {
  if (a.pixel.size() != b.pixel.size() || a.pixel.empty()) return 1.0;
  int x0 = std::max(0, static_cast<int>(r.x)), y0 = std::max(0, static_cast<int>(r.y));
  int x1 = std::min(a.breite, static_cast<int>(r.x + r.breite));
  int y1 = std::min(a.hoehe, static_cast<int>(r.y + r.hoehe));
  std::size_t verschieden = 0, alle = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x, ++alle) {
      std::size_t i = (static_cast<std::size_t>(y) * a.breite + x) * 3;
      int d = 0;
      for (int k = 0; k < 3; ++k) d += std::abs(static_cast<int>(a.pixel[i + k]) - b.pixel[i + k]);
      if (d > 24) ++verschieden;
    }
  }
  return alle == 0 ? 1.0 : static_cast<double>(verschieden) / static_cast<double>(alle);
}

TEST(X11Foto, ZeigtDasFensterGanzAuchWennEsVerdecktIst) {
  DESKTOP_NOETIG();
  auto fabrik = fensterVon(welt->fabrik);
  ASSERT_TRUE(fabrik && fabrik->nummer);
  // The service lists the window with its owner, and the filter has its size at scale 1.
  std::optional<InhaltsAntwort> inhalt;
  p().teilbareInhalte([&](InhaltsAntwort a) { inhalt = std::move(a); });
  ASSERT_TRUE(inhalt && !inhalt->fehler);
  auto eintrag = std::find_if(inhalt->fenster.begin(), inhalt->fenster.end(),
                              [&](const DienstFenster& f) { return f.id == *fabrik->nummer; });
  ASSERT_NE(eintrag, inhalt->fenster.end());
  EXPECT_EQ(eintrag->anwendungsPid, welt->fabrik);
  FilterInfo filter = p().filterFuer(*eintrag);
  EXPECT_EQ(filter.skala, 1.0f);
  EXPECT_EQ(filter.inhalt.breite, fabrik->rahmen->breite);

  // zenity covers the middle of the widget factory; the capture shows the factory there.
  auto bild = fange(*fabrik->nummer);
  ASSERT_TRUE(bild);
  Bild vergleich = xBild(*fabrik->nummer);
  EXPECT_EQ(bild->breite, vergleich.breite);
  EXPECT_EQ(bild->hoehe, vergleich.hoehe);
  EXPECT_LT(anteilVerschieden(*bild, vergleich, {0, 0, 1e9, 1e9}), 0.05);
  // Where zenity lies on top, the capture shows the factory, not the dialog.
  auto zenity = fensterVon(welt->zenity);
  ASSERT_TRUE(zenity && zenity->rahmen);
  Rechteck unter{zenity->rahmen->x - fabrik->rahmen->x, zenity->rahmen->y - fabrik->rahmen->y,
                 zenity->rahmen->breite, zenity->rahmen->hoehe};
  EXPECT_LT(anteilVerschieden(*bild, vergleich, unter), 0.01);

  // Scaled on request to the configured size.
  auto klein = fange(*fabrik->nummer, 683, 370);
  ASSERT_TRUE(klein);
  EXPECT_EQ(klein->breite, 683);
  EXPECT_EQ(klein->hoehe, 370);
}

TEST(X11Foto, EinGeschlossenesFensterLiefertKeinBild) {
  DESKTOP_NOETIG();
  Display* dpy = XOpenDisplay(nullptr);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0xFFFFFF);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_FALSE(fange(static_cast<std::uint32_t>(w)));
  EXPECT_EQ(p().fensterInfo(static_cast<std::uint32_t>(w)), std::nullopt);
}

TEST(X11Baum, BildetDieBedienelementeDerFabrikAb) {
  DESKTOP_NOETIG();
  auto fenster = fensterElement(welt->fabrik);
  ASSERT_NE(fenster, nullptr);
  EXPECT_EQ(text(fenster, "AXRole"), "AXWindow");
  auto fabrik = fensterVon(welt->fabrik);
  for (std::string_view rolle : {"AXButton", "AXCheckBox", "AXRadioButton", "AXTab", "AXSlider",
                                 "AXTextField", "AXPopUpButton", "AXComboBox", "AXIncrementor",
                                 "AXCell"}) {
    SCOPED_TRACE(rolle);
    auto e = sucheRolle(fenster, rolle);
    ASSERT_NE(e, nullptr);
    Rechteck r = rahmenVon(e);
    EXPECT_GT(r.breite, 0);
    EXPECT_GE(r.x, fabrik->rahmen->x);
    EXPECT_LE(r.x + r.breite, fabrik->rahmen->x + fabrik->rahmen->breite);
    EXPECT_EQ(p().pidVon(e), welt->fabrik);
  }
  auto haken = sucheRolle(fenster, "AXCheckBox", "checkbutton");
  ASSERT_NE(haken, nullptr);
  auto an = p().attribut(haken, "AXEnabled");
  ASSERT_TRUE(an && std::holds_alternative<bool>(*an));
}

TEST(X11Baum, MarkiertDasPasswortfeldUndLiestNieSeinenText) {
  DESKTOP_NOETIG();
  auto fenster = fensterElement(welt->zenity);
  ASSERT_NE(fenster, nullptr);
  EXPECT_EQ(text(fenster, "AXSubrole"), "AXDialog");
  EXPECT_EQ(text(fenster, "AXTitle"), "Anmeldung");
  auto feld = suche(fenster, [](const ElementRef& e) { return text(e, "AXSubrole") == "AXSecureTextField"; });
  ASSERT_NE(feld, nullptr);
  EXPECT_EQ(text(feld, "AXRole"), "AXTextField");
  EXPECT_FALSE(p().attribut(feld, "AXValue"));
  EXPECT_FALSE(p().istSetzbar(feld, "AXValue"));
  EXPECT_NE(p().setzeAttribut(feld, "AXValue", std::string("geheim")), axErfolg);
  auto ok = sucheRolle(fenster, "AXButton", "OK");
  EXPECT_NE(ok, nullptr);
}

TEST(X11Aktion, DrueckenSetzenUndFokus) {
  DESKTOP_NOETIG();
  auto fenster = fensterElement(welt->fabrik);
  ASSERT_NE(fenster, nullptr);
  // A check box flips its value (the factory has disabled ones too).
  auto haken = suche(fenster, [](const ElementRef& e) {
    auto an = p().attribut(e, "AXEnabled");
    return text(e, "AXRole") == "AXCheckBox" && an && std::get<bool>(*an);
  });
  ASSERT_NE(haken, nullptr);
  auto vorher = p().attribut(haken, "AXValue");
  ASSERT_TRUE(vorher && std::holds_alternative<double>(*vorher));
  EXPECT_EQ(p().fuehreAus(haken, "AXPress"), axErfolg);
  EXPECT_TRUE(warte([&] {
    auto nachher = p().attribut(haken, "AXValue");
    return nachher && std::get<double>(*nachher) != std::get<double>(*vorher);
  }));
  EXPECT_EQ(p().fuehreAus(haken, "AXGibtEsNicht"), axAktionUnbekannt);

  // A text field takes a value and gives it back.
  auto feld = suche(fenster, [](const ElementRef& e) {
    return text(e, "AXRole") == "AXTextField" && p().istSetzbar(e, "AXValue");
  });
  ASSERT_NE(feld, nullptr);
  EXPECT_EQ(p().setzeAttribut(feld, "AXFocused", true), axErfolg);
  EXPECT_EQ(p().setzeAttribut(feld, "AXValue", std::string("Grüße aus auge")), axErfolg);
  EXPECT_TRUE(warte([&] { return text(feld, "AXValue") == "Grüße aus auge"; }));
  EXPECT_TRUE(warte([&] {
    auto f = p().attribut(feld, "AXFocused");
    return f && std::get<bool>(*f);
  }));
}

TEST(X11Aktion, SeiteZweiZeigtDieMenueleiste) {
  DESKTOP_NOETIG();
  auto fenster = fensterElement(welt->fabrik);
  ASSERT_NE(fenster, nullptr);
  auto seite = sucheRolle(fenster, "AXRadioButton", "Page 2");
  ASSERT_NE(seite, nullptr);
  EXPECT_EQ(p().fuehreAus(seite, "AXPress"), axErfolg);
  ElementRef datei;
  EXPECT_TRUE(warte([&] { return (datei = sucheRolle(fenster, "AXMenuBarItem", "File")) != nullptr; }));
  auto erste = sucheRolle(fenster, "AXRadioButton", "Page 1");
  ASSERT_NE(erste, nullptr);
  EXPECT_EQ(p().fuehreAus(erste, "AXPress"), axErfolg);
  EXPECT_TRUE(warte([&] { return sucheRolle(fenster, "AXMenuBarItem", "File") == nullptr; }));
}

TEST(X11Zugang, EinschaltenUndFokus) {
  DESKTOP_NOETIG();
  EXPECT_TRUE(p().bildschirmErlaubt());
  EXPECT_TRUE(p().bildschirmAnfragen());
  EXPECT_TRUE(p().bedienungAnfragen());
  EXPECT_TRUE(p().bedienungErlaubt());
  EXPECT_FALSE(p().sichereEingabeAn());
  // Focusing zenity's password field brings zenity to the front.
  auto zenity = fensterElement(welt->zenity);
  ASSERT_NE(zenity, nullptr);
  auto feld = suche(zenity, [](const ElementRef& e) { return text(e, "AXSubrole") == "AXSecureTextField"; });
  ASSERT_NE(feld, nullptr);
  EXPECT_EQ(p().setzeAttribut(feld, "AXFocused", true), axErfolg);
  EXPECT_TRUE(warte([] { return p().vornPid() == welt->zenity; }));
  auto fokus = p().fokusElement();
  ASSERT_TRUE(fokus);
  EXPECT_EQ(text(*fokus, "AXSubrole"), "AXSecureTextField");
}

// Asks the window manager to activate the process's window, as a click on it would.
void aktiviere(pid_t pid) {
  auto f = fensterVon(pid);
  ASSERT_TRUE(f && f->nummer);
  Display* dpy = XOpenDisplay(nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = *f->nummer;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: honoured without a timestamp
  XSendEvent(dpy, DefaultRootWindow(dpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_TRUE(warte([&] { return p().vornPid() == pid; }));
}

bool drueckeTaste(pid_t pid, std::uint16_t code, std::uint64_t flags) {
  return p().tastenEreignis(pid, code, true, flags) && p().tastenEreignis(pid, code, false, flags);
}

TEST(X11Taste, TabBewegtDenFokusNurImZielprogramm) {
  DESKTOP_NOETIG();
  // The factory is in front with the focus in one of its text fields.
  auto fabrik = fensterElement(welt->fabrik);
  auto feld = suche(fabrik, [](const ElementRef& e) {
    return text(e, "AXRole") == "AXTextField" && p().istSetzbar(e, "AXValue");
  });
  ASSERT_NE(feld, nullptr);
  auto fokussiert = [](const ElementRef& e) {
    auto f = p().attribut(e, "AXFocused");
    return f && std::get<bool>(*f);
  };
  ASSERT_EQ(p().setzeAttribut(feld, "AXFocused", true), axErfolg);
  ASSERT_TRUE(warte([&] { return p().vornPid() == welt->fabrik && fokussiert(feld); }));

  // zenity, behind, gets its Tab for real: its window is activated for the press and the
  // factory has the focus back afterwards, still in its text field.
  EXPECT_TRUE(drueckeTaste(welt->zenity, 48, 0));
  EXPECT_TRUE(warte([&] { return p().vornPid() == welt->fabrik && fokussiert(feld); }));

  // In front again, zenity shows the Tab: its focus left the password field it starts in.
  // Shift+Tab and Tab move it back and forth.
  aktiviere(welt->zenity);
  auto subrolle = [] {
    auto f = p().fokusElement();
    return f ? text(*f, "AXSubrole") : std::string("-");
  };
  ASSERT_TRUE(warte([&] { return p().vornPid() == welt->zenity; }));
  EXPECT_TRUE(warte([&] { return subrolle() != "AXSecureTextField"; })) << subrolle();
  EXPECT_TRUE(drueckeTaste(welt->zenity, 48, flagUmschalt));
  EXPECT_TRUE(warte([&] { return subrolle() == "AXSecureTextField"; })) << subrolle();
  EXPECT_TRUE(drueckeTaste(welt->zenity, 48, 0));
  EXPECT_TRUE(warte([&] { return subrolle() != "AXSecureTextField"; })) << subrolle();
  EXPECT_TRUE(drueckeTaste(welt->zenity, 48, flagUmschalt));
  EXPECT_TRUE(warte([&] { return subrolle() == "AXSecureTextField"; })) << subrolle();

  // Back in the factory, the focus is still in its text field.
  aktiviere(welt->fabrik);
  EXPECT_TRUE(warte([&] { return fokussiert(feld); }));

  // Unknown keys and processes without a window get nothing.
  EXPECT_FALSE(p().tastenEreignis(welt->zenity, 999, true, 0));
  EXPECT_FALSE(p().tastenEreignis(999999, 48, true, 0));
}

TEST(X11Fehler, EinProgrammDasSichBeendetHinterlaesstNurFehlschlaege) {
  DESKTOP_NOETIG();
  auto pid = welt->desktop.starte({"zenity", "--entry", "--title=Kurz"});
  ASSERT_TRUE(pid && welt->desktop.warteAufProgramm(*pid));
  auto info = fensterVon(*pid);
  ASSERT_TRUE(info && info->nummer);
  auto fenster = fensterElement(*pid);
  ASSERT_NE(fenster, nullptr);
  welt->desktop.beende(*pid);
  auto start = std::chrono::steady_clock::now();
  auto kinder = p().attribut(fenster, "AXChildren");
  EXPECT_TRUE(!kinder || std::get<Elemente>(*kinder).empty());
  // libatspi answers a vanished program with empty values; there is no frame to report.
  EXPECT_FALSE(p().attribut(fenster, "AXPosition"));
  EXPECT_FALSE(p().attribut(fenster, "AXSize"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(warte([&] { return !fensterVon(*pid); }));
  EXPECT_FALSE(fange(*info->nummer));
  EXPECT_EQ(p().anwendungsElement(*pid) != nullptr, true);
  EXPECT_FALSE(p().attribut(p().anwendungsElement(*pid), "AXWindows"));
}

// Last in this file: the factory counts as hanging for a few seconds afterwards.
TEST(X11Fehler, EinHaengendesProgrammKostetHoechstensEineWartezeit) {
  DESKTOP_NOETIG();
  auto app = p().anwendungsElement(welt->fabrik);
  p().setzeZeitlimit(app, 0.5);
  ASSERT_TRUE(p().attribut(app, "AXWindows"));
  kill(welt->fabrik, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  auto frisch = p().anwendungsElement(welt->fabrik);
  p().setzeZeitlimit(frisch, 0.5);
  EXPECT_FALSE(p().attribut(frisch, "AXFocusedWindow"));
  EXPECT_FALSE(p().attribut(frisch, "AXWindows"));
  auto dauer = std::chrono::steady_clock::now() - start;
  // Further reads on its elements fail at once instead of waiting again.
  auto danach = std::chrono::steady_clock::now();
  EXPECT_FALSE(p().attribut(frisch, "AXTitle"));
  auto nachDauer = std::chrono::steady_clock::now() - danach;
  kill(welt->fabrik, SIGCONT);
  EXPECT_LT(dauer, 1500ms);
  EXPECT_LT(nachDauer, 100ms);
}

}  // namespace
}  // namespace auge::x11
