// The walk of "baum" read ahead in bulk against the walk read one call at a time, on a real
// desktop: gtk3-widget-factory, a zenity password dialog and a zenity form with several
// hundred controls (entries with labels, combo boxes, password fields, a list), started once
// for this executable. Both ways must give the same entries in the same order, and so must
// bulk reads over the programs' direct connections and over the accessibility bus.
// gtest first: Xlib defines macros (None, Bool) that clash with its identifiers.
#include <gtest/gtest.h>

#include "auge/plattform/x11/x11_plattform.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auge/befehle/baum.h"
#include "auge/befehle/befehle.h"
#include "auge/helfer.h"
#include "auge/plattform/atspi/direkt.h"
#include "auge/plattform/x11/testdesktop.h"
#include "auge/plattform/atspi/verbinden.h"
#include "auge/plattform/x11_fabrik.h"

namespace auge::x11 {
namespace {

using namespace std::chrono_literals;
using gemeinsam::Json;
using test::TestDesktop;
using atspi::Direktverbindungen;
using atspi::direkteAdresseErlaubt;
using atspi::gegenueberVon;
using atspi::verbindeMitFrist;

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
  bool direkt = false;
  std::map<std::string, ElementRef> cache;
};

// The walk of "baum" from the program's window, with the given limits.
Lauf gehe(pid_t pid, bool buendeln, double sekunden = 60, std::size_t max = 400,
          bool direkt = true) {
  x11().setzeBuendeln(buendeln);
  x11().setzeDirekt(direkt);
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
  l.direkt = x11().letzterLaufDirekt();
  l.cache = std::move(kontext.cache);
  x11().setzeBuendeln(true);
  x11().setzeDirekt(true);
  return l;
}

// A bulk walk; the toolkit builds its cache once someone listens, so the first may be live,
// and a program that is still busy starting may be taken for hanging for a few seconds.
Lauf gebuendelt(pid_t pid, double sekunden = 60, std::size_t max = 400, bool direkt = true) {
  Lauf l;
  for (int versuch = 0; versuch < 150; ++versuch) {
    l = gehe(pid, true, sekunden, max, direkt);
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

TEST(X11Lauf, DirektUndUeberDenBusGebenDieselbenEintraege) {
  DESKTOP_NOETIG();
  for (const pid_t pid : {welt->fabrik, welt->zenity, welt->gross}) {
    SCOPED_TRACE(pid);
    Lauf direkt = gebuendelt(pid);
    ASSERT_TRUE(direkt.gebuendelt);
    EXPECT_TRUE(direkt.direkt) << "GTK offers its own address";
    Lauf bus = gebuendelt(pid, 60, 400, false);
    ASSERT_TRUE(bus.gebuendelt);
    EXPECT_FALSE(bus.direkt);
    EXPECT_EQ(direkt.elemente, bus.elemente);
    EXPECT_EQ(direkt.abgeschnitten, bus.abgeschnitten);
  }
}

// A direct connection lives as long as its program: gone with it, none left behind.
TEST(X11Lauf, DirekteVerbindungEndetMitIhremProgramm) {
  DESKTOP_NOETIG();
  ASSERT_TRUE(gebuendelt(welt->fabrik).direkt);
  const std::size_t vorher = x11().direktOffen();
  auto pid = welt->desktop.starte(formular("Kurz"));
  ASSERT_TRUE(pid && welt->desktop.warteAufProgramm(*pid));
  ASSERT_TRUE(gebuendelt(*pid).direkt);
  EXPECT_EQ(x11().direktOffen(), vorher + 1);
  // A second walk uses the same connection.
  ASSERT_TRUE(gebuendelt(*pid).direkt);
  EXPECT_EQ(x11().direktOffen(), vorher + 1);
  welt->desktop.beende(*pid);
  std::size_t offen = vorher + 1;
  for (int versuch = 0; versuch < 50 && offen > vorher; ++versuch) {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(gebuendelt(welt->fabrik).direkt);
    offen = x11().direktOffen();
  }
  EXPECT_EQ(offen, vorher);
}

// A program of the test's own on the accessibility bus whose bridge names `adresse` as its
// direct address, served on a thread with its own main context.
class Vorgaukler {
 public:
  explicit Vorgaukler(std::string adresse) : adresse_(std::move(adresse)) {
    faden_ = std::thread([this] { lauf(); });
    std::unique_lock sperre(m_);
    bereit_.wait(sperre, [this] { return schleife_ != nullptr; });
  }
  ~Vorgaukler() {
    g_main_loop_quit(schleife_);
    faden_.join();
    g_main_loop_unref(schleife_);
  }
  const std::string& name() const { return name_; }
  int gefragt() const { return gefragt_; }

 private:
  void lauf() {
    GMainContext* kontext = g_main_context_new();
    g_main_context_push_thread_default(kontext);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        std::getenv("AT_SPI_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.a11y.atspi.Application'>"
        "<method name='GetApplicationBusAddress'><arg type='s' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable tabelle = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* aufruf, gpointer selbst) {
          auto* v = static_cast<Vorgaukler*>(selbst);
          ++v->gefragt_;
          g_dbus_method_invocation_return_value(aufruf, g_variant_new("(s)", v->adresse_.c_str()));
        },
        nullptr, nullptr, {}};
    guint nummer = 0;
    if (bus != nullptr) {
      nummer = g_dbus_connection_register_object(bus, "/org/a11y/atspi/accessible/root",
                                                 info->interfaces[0], &tabelle, this, nullptr,
                                                 nullptr);
    }
    GMainLoop* schleife = g_main_loop_new(kontext, FALSE);
    {
      std::lock_guard sperre(m_);
      if (bus != nullptr) name_ = g_dbus_connection_get_unique_name(bus);
      schleife_ = schleife;
    }
    bereit_.notify_all();
    g_main_loop_run(schleife);
    if (nummer != 0) g_dbus_connection_unregister_object(bus, nummer);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // GDBus announces the closing in the context the connection was made in; only then does
    // the connection let go of it.
    while (g_main_context_iteration(kontext, FALSE)) {
    }
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(kontext);
    g_main_context_unref(kontext);
  }

  std::string adresse_;
  std::string name_;
  std::atomic<int> gefragt_{0};
  std::mutex m_;
  std::condition_variable bereit_;
  GMainLoop* schleife_ = nullptr;
  std::thread faden_;
};

// The bus name of the program with this pid, as the bus daemon knows it.
std::string busNameVon(GDBusConnection* bus, pid_t pid) {
  GVariant* namen = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  std::string gefunden;
  if (namen == nullptr) return gefunden;
  GVariantIter* iter = nullptr;
  g_variant_get(namen, "(as)", &iter);
  const char* name = nullptr;
  while (gefunden.empty() && g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* p = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (p == nullptr) continue;
    guint32 wert = 0;
    g_variant_get(p, "(u)", &wert);
    g_variant_unref(p);
    // The bridge's root answers on the program's accessibility connection.
    if (static_cast<pid_t>(wert) != pid) continue;
    GVariant* adresse = g_dbus_connection_call_sync(
        bus, name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application",
        "GetApplicationBusAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr);
    if (adresse != nullptr) {
      gefunden = name;
      g_variant_unref(adresse);
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(namen);
  return gefunden;
}

// A program's claim of a direct address is trusted no more than the bus: it must be a unix
// socket whose peer is that very program, or the program is read over the bus.
TEST(X11Lauf, FremdeOderFalscheDirektAdressenWerdenAbgelehnt) {
  DESKTOP_NOETIG();
  const char* atspi = std::getenv("AT_SPI_BUS_ADDRESS");
  ASSERT_NE(atspi, nullptr);
  auto bus = verbindeMitFrist(
      atspi,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      2000);
  ASSERT_TRUE(bus);
  const std::string fabrik = busNameVon(bus.get(), welt->fabrik);
  ASSERT_FALSE(fabrik.empty());
  GVariant* antwort = g_dbus_connection_call_sync(
      bus.get(), fabrik.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Application",
      "GetApplicationBusAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, nullptr);
  ASSERT_NE(antwort, nullptr);
  const char* text = nullptr;
  g_variant_get(antwort, "(&s)", &text);
  const std::string fabrikAdresse = text;
  g_variant_unref(antwort);
  ASSERT_TRUE(direkteAdresseErlaubt(fabrikAdresse)) << fabrikAdresse;

  const auto offeneDateien = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto dateienVorher = offeneDateien();
  {
    Direktverbindungen direkte;
    const double frist = p().uhr() + 10;
    // The real program gets its connection, and the socket's peer is that program.
    auto echt = direkte.fuer(bus.get(), fabrik, 2000, frist);
    ASSERT_NE(echt.leitung, nullptr);
    ucred gegenueber{};
    socklen_t laenge = sizeof gegenueber;
    ASSERT_EQ(getsockopt(sd_bus_get_fd(echt.leitung), SOL_SOCKET, SO_PEERCRED, &gegenueber,
                         &laenge),
              0);
    EXPECT_EQ(gegenueber.pid, welt->fabrik);

    for (const std::string& adresse :
         {fabrikAdresse,  // another program's socket
          std::string("tcp:host=127.0.0.1,port=9"), std::string("unix:tmpdir=/tmp"),
          "unix:path=" + welt->desktop.ordner() + "/gibt-es-nicht",
          "unix:path=" + welt->desktop.ordner() + "/x;" + fabrikAdresse}) {
      SCOPED_TRACE(adresse);
      Vorgaukler falsch(adresse);
      ASSERT_FALSE(falsch.name().empty());
      EXPECT_EQ(direkte.fuer(bus.get(), falsch.name(), 2000, frist).leitung, nullptr);
      // Refused once, the program is read over the bus without being asked again.
      EXPECT_EQ(direkte.fuer(bus.get(), falsch.name(), 2000, frist).leitung, nullptr);
      EXPECT_EQ(falsch.gefragt(), 1);
    }
    EXPECT_EQ(direkte.offen(), 1U);
  }
  // The table closes its sockets when it goes, and what GLib kept for each connection goes
  // with it; refused attempts left nothing open.
  auto dateienNachher = offeneDateien();
  for (int i = 0; i < 100 && dateienNachher > dateienVorher; ++i) {
    std::this_thread::sleep_for(20ms);
    dateienNachher = offeneDateien();
  }
  // (Fewer is fine: what earlier tests left may have closed meanwhile.)
  EXPECT_LE(dateienNachher, dateienVorher);
}

// Nothing is sent to a socket whose peer is not the program: a listener of another process,
// named by a program as its address, sees a connection close without a single byte.
TEST(X11Lauf, FremderSockelBekommtKeinByte) {
  DESKTOP_NOETIG();
  const std::string sockel = welt->desktop.ordner() + "/lauscher";
  const std::string log = welt->desktop.ordner() + "/lauscher.log";
  const char* skript =
      "import socket, sys\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.bind(sys.argv[1]); s.listen(4)\n"
      "open(sys.argv[2] + '.bereit', 'w').close()\n"
      "while True:\n"
      "    c, _ = s.accept(); c.settimeout(2.0); n = 0\n"
      "    try:\n"
      "        while (d := c.recv(4096)): n += len(d)\n"
      "    except socket.timeout:\n"
      "        pass\n"
      "    with open(sys.argv[2], 'a') as f: f.write('%d\\n' % n)\n"
      "    c.close()\n";
  auto lauscher = welt->desktop.starte({"/usr/bin/python3", "-c", skript, sockel, log});
  ASSERT_TRUE(lauscher);
  for (int i = 0; i < 100 && !std::filesystem::exists(log + ".bereit"); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(std::filesystem::exists(log + ".bereit"));

  auto bus = verbindeMitFrist(
      std::getenv("AT_SPI_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      2000);
  ASSERT_TRUE(bus);
  Vorgaukler falsch("unix:path=" + sockel);
  Direktverbindungen direkte;
  EXPECT_EQ(direkte.fuer(bus.get(), falsch.name(), 2000, p().uhr() + 10).leitung, nullptr);
  std::string gelesen;
  for (int i = 0; i < 100 && gelesen.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(log) >> gelesen;
  }
  EXPECT_EQ(gelesen, "0");
  welt->desktop.beende(*lauscher);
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
