// The walk of "baum" read ahead in bulk against the walk read one call at a time, on a real
// desktop: gtk3-widget-factory, a zenity password dialog and a zenity form with several
// hundred controls (entries with labels, combo boxes, password fields, a list), started once
// for this executable. Both ways must give the same entries in the same order.
// gtest first: Xlib defines macros (None, Bool) that clash with its identifiers.
#include <gtest/gtest.h>

#include "auge/plattform/x11/x11_plattform.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "auge/befehle/baum.h"
#include "auge/befehle/befehle.h"
#include "auge/helfer.h"
#include "auge/plattform/x11/testdesktop.h"
#include "auge/plattform/x11_fabrik.h"

namespace auge::x11 {
namespace {

using namespace std::chrono_literals;
using gemeinsam::Json;
using test::TestDesktop;

// A form of our own with several hundred controls.
std::vector<std::string> formular(const std::string& titel) {
  std::vector<std::string> a = {"zenity", "--forms", "--title=" + titel, "--text=Viele Felder"};
  for (int i = 1; i <= 280; ++i) a.push_back("--add-entry=Feld " + std::to_string(i));
  for (int i = 1; i <= 20; ++i) {
    a.push_back("--add-combo=Auswahl " + std::to_string(i));
    a.push_back("--combo-values=eins|zwei|drei");
  }
  for (int i = 1; i <= 5; ++i) a.push_back("--add-password=Geheim " + std::to_string(i));
  a.push_back("--add-list=Liste");
  a.push_back("--list-values=a|b|c|d");
  return a;
}

struct Welt {
  TestDesktop desktop;
  pid_t fabrik = 0;
  pid_t zenity = 0;
  pid_t gross = 0;
  std::unique_ptr<Plattform> p;
};
Welt* welt = nullptr;

class DesktopUmgebung : public ::testing::Environment {
 public:
  void SetUp() override {
    welt = new Welt;
    if (!welt->desktop.laeuft()) return;
    auto starte = [](const std::vector<std::string>& argumente, pid_t& pid) {
      auto p = welt->desktop.starte(argumente);
      ASSERT_TRUE(p && welt->desktop.warteAufProgramm(*p)) << argumente.front();
      pid = *p;
    };
    starte({"gtk3-widget-factory"}, welt->fabrik);
    starte({"zenity", "--password", "--title=Anmeldung"}, welt->zenity);
    starte(formular("Formular"), welt->gross);
    welt->p = neueX11Plattform();
    ASSERT_NE(welt->p, nullptr);
    welt->p->setzeStandardZeitlimit(2.0);
    // A new desktop has the accessibility switch off; the walk needs it on.
    ASSERT_TRUE(welt->p->bedienungAnfragen());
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
X11Plattform& x11() { return static_cast<X11Plattform&>(*welt->p); }

ElementRef fensterVon(pid_t pid) {
  auto app = p().anwendungsElement(pid);
  p().setzeZeitlimit(app, 0.5);
  auto w = p().attribut(app, "AXFocusedWindow");
  if (w) {
    if (auto* e = std::get_if<ElementRef>(&*w)) return *e;
  }
  auto alle = p().attribut(app, "AXWindows");
  if (!alle) return nullptr;
  auto* liste = std::get_if<Elemente>(&*alle);
  return liste != nullptr && !liste->empty() ? liste->front() : nullptr;
}

struct Lauf {
  Json elemente = Json::array();
  bool abgeschnitten = false;
  bool gebuendelt = false;
  std::map<std::string, ElementRef> cache;
};

// The walk of "baum" from the program's window, with the given limits.
Lauf gehe(pid_t pid, bool buendeln, double sekunden = 60, std::size_t max = 400) {
  x11().setzeBuendeln(buendeln);
  Kontext kontext(p());
  Lauf l;
  ElementRef fenster = fensterVon(pid);
  if (!fenster) return l;
  Grenzen grenzen;
  grenzen.frist = p().uhr() + sekunden;
  grenzen.max = max;
  std::optional<std::string> dialogTitel;
  if (attrText(kontext, fenster, "AXSubrole", 40) == "AXDialog") {
    dialogTitel = attrText(kontext, fenster, "AXTitle", 120);
  }
  p().vorLauf(fenster, grenzen.frist);
  lauf(kontext, fenster, 0, dialogTitel, l.elemente, grenzen);
  p().nachLauf();
  l.abgeschnitten = grenzen.abgeschnitten;
  l.gebuendelt = x11().letzterLaufGebuendelt();
  l.cache = std::move(kontext.cache);
  x11().setzeBuendeln(true);
  return l;
}

// A bulk walk; the toolkit builds its cache once someone listens, so the first may be live,
// and a program that is still busy starting may be taken for hanging for a few seconds.
Lauf gebuendelt(pid_t pid, double sekunden = 60, std::size_t max = 400) {
  Lauf l;
  for (int versuch = 0; versuch < 150; ++versuch) {
    l = gehe(pid, true, sekunden, max);
    if (l.gebuendelt) break;
    std::this_thread::sleep_for(100ms);
  }
  return l;
}

TEST(X11Lauf, GebuendeltUndEinzelnGebenDieselbenEintraege) {
  DESKTOP_NOETIG();
  struct Fall {
    const char* name;
    pid_t pid;
    std::size_t mindestens;
  };
  for (const Fall& fall : {Fall{"gtk3-widget-factory", welt->fabrik, 40},
                           Fall{"zenity --password", welt->zenity, 3},
                           Fall{"Formular", welt->gross, 300}}) {
    SCOPED_TRACE(fall.name);
    Lauf schnell = gebuendelt(fall.pid);
    ASSERT_TRUE(schnell.gebuendelt);
    Lauf einzeln = gehe(fall.pid, false);
    EXPECT_FALSE(einzeln.gebuendelt);
    EXPECT_GE(einzeln.elemente.size(), fall.mindestens);
    EXPECT_EQ(schnell.elemente, einzeln.elemente);
    EXPECT_EQ(schnell.abgeschnitten, einzeln.abgeschnitten);
  }
}

TEST(X11Lauf, IdsDesGebuendeltenLaufsZeigenAufIhreElemente) {
  DESKTOP_NOETIG();
  Lauf l = gebuendelt(welt->gross);
  ASSERT_TRUE(l.gebuendelt);
  ASSERT_FALSE(l.elemente.empty());
  // After the walk every read goes to the program: each id names the element it listed.
  int geprueft = 0;
  for (const Json& e : l.elemente) {
    const std::string eid = e["eid"];
    ASSERT_TRUE(l.cache.contains(eid)) << eid;
    const ElementRef& element = l.cache[eid];
    auto pos = p().attribut(element, "AXPosition");
    ASSERT_TRUE(pos) << eid;
    EXPECT_EQ(std::get<Punkt>(*pos).x, e["rahmen"]["x"].get<double>()) << eid;
    EXPECT_EQ(std::get<Punkt>(*pos).y, e["rahmen"]["y"].get<double>()) << eid;
    EXPECT_EQ(p().pidVon(element), welt->gross);
    if (++geprueft == 40) break;
  }
  // An action on a listed element reaches it: the first entry field takes a text.
  Json feld;
  for (const Json& e : l.elemente) {
    if (e["rolle"] == "feld" && e["passwort"] == false) {
      feld = e;
      break;
    }
  }
  ASSERT_TRUE(feld.is_object());
  const ElementRef& element = l.cache[feld["eid"]];
  ASSERT_EQ(p().setzeAttribut(element, "AXValue", std::string("Hallo")), axErfolg);
  auto wert = p().attribut(element, "AXValue");
  ASSERT_TRUE(wert);
  EXPECT_EQ(std::get<std::string>(*wert), "Hallo");
  EXPECT_EQ(p().setzeAttribut(element, "AXValue", std::string()), axErfolg);
}

TEST(X11Lauf, DieGrenzenSchneidenWieBeimEinzelnenLauf) {
  DESKTOP_NOETIG();
  Lauf ganz = gehe(welt->gross, false);
  ASSERT_GT(ganz.elemente.size(), 12U);
  // The entry limit: exactly the first entries, cut.
  for (bool buendeln : {true, false}) {
    SCOPED_TRACE(buendeln ? "gebuendelt" : "einzeln");
    Lauf zehn = buendeln ? gebuendelt(welt->gross, 60, 10) : gehe(welt->gross, false, 60, 10);
    EXPECT_EQ(zehn.gebuendelt, buendeln);
    ASSERT_EQ(zehn.elemente.size(), 10U);
    EXPECT_TRUE(zehn.abgeschnitten);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(zehn.elemente[i], ganz.elemente[i]);
  }
  // The time limit: a walk whose time is up lists nothing and says it was cut; a short one
  // lists the beginning of the full list.
  Lauf vorbei = gehe(welt->gross, true, 0);
  EXPECT_TRUE(vorbei.elemente.empty());
  EXPECT_TRUE(vorbei.abgeschnitten);
  Lauf kurz = gehe(welt->gross, true, 0.005);
  EXPECT_TRUE(kurz.abgeschnitten);
  ASSERT_LE(kurz.elemente.size(), ganz.elemente.size());
  for (std::size_t i = 0; i < kurz.elemente.size(); ++i) {
    EXPECT_EQ(kurz.elemente[i], ganz.elemente[i]);
  }
}

TEST(X11Lauf, BaumBefehlGibtDenAnfangDesGanzenLaufs) {
  DESKTOP_NOETIG();
  Lauf ganz = gehe(welt->fabrik, false);
  Kontext kontext(p());
  Json antwort;
  for (int versuch = 0; versuch < 30; ++versuch) {
    antwort = baum(kontext, Json{{"befehl", "baum"}, {"pid", welt->fabrik}, {"max", 400}});
    if (x11().letzterLaufGebuendelt()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(x11().letzterLaufGebuendelt());
  ASSERT_EQ(antwort["ok"], true);
  const Json& liste = antwort["elemente"];
  ASSERT_LE(liste.size(), ganz.elemente.size());
  for (std::size_t i = 0; i < liste.size(); ++i) EXPECT_EQ(liste[i], ganz.elemente[i]);
  EXPECT_EQ(antwort["abgeschnitten"], liste.size() < ganz.elemente.size());
}

// A program that stops answering while its tree is read costs at most one timeout, and is
// treated as hanging afterwards; one that quits gives a clean reply.
TEST(X11Lauf, AngehaltenOderBeendetMittenImLauf) {
  DESKTOP_NOETIG();
  for (int signal : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(signal == SIGSTOP ? "SIGSTOP" : "SIGKILL");
    auto pid = welt->desktop.starte(formular(signal == SIGSTOP ? "Halt" : "Ende"));
    ASSERT_TRUE(pid && welt->desktop.warteAufProgramm(*pid));
    ASSERT_TRUE(gebuendelt(*pid).gebuendelt);
    Kontext kontext(p());
    std::thread stopper([&] {
      std::this_thread::sleep_for(2ms);
      kill(*pid, signal);
    });
    auto start = std::chrono::steady_clock::now();
    Json antwort = baum(kontext, Json{{"befehl", "baum"}, {"pid", *pid}, {"max", 400}});
    auto dauer = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(antwort["ok"], true);
    // 0.5 s on the application, 0.8 s of walking, one 2-second timeout, and some slack.
    EXPECT_LT(dauer, 3800ms);
    if (signal == SIGSTOP) {
      // Reads on the stopped program fail at once now.
      auto danach = std::chrono::steady_clock::now();
      Json wieder = baum(kontext, Json{{"befehl", "baum"}, {"pid", *pid}, {"max", 400}});
      EXPECT_LT(std::chrono::steady_clock::now() - danach, 700ms);
      EXPECT_EQ(wieder["ok"], true);
      kill(*pid, SIGCONT);
    }
    welt->desktop.beende(*pid);
  }
}

}  // namespace
}  // namespace auge::x11
