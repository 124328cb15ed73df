#include "auge/test/sitzungsbus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace auge::test {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

void setzeSitzungsumgebung(const std::string& ordner) {
  setenv("XDG_RUNTIME_DIR", ordner.c_str(), 1);
  setenv("HOME", ordner.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (ordner + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (ordner + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (ordner + "/data").c_str(), 1);
  setenv("NO_AT_BRIDGE", "0", 1);
  setenv("GTK_A11Y", "atspi", 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  // Settings in memory: the private bus has no dconf service to write them to.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
}

std::expected<Sitzungsbus, std::string> starteSitzungsbus(Prozessgruppe& gruppe) {
  std::string konfig = gruppe.ordner() + "/sitzung.conf";
  std::ofstream(konfig) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n \"http://www.freedesktop.org/standards/"
                           "dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                           "<listen>unix:dir="
                        << gruppe.ordner()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  int rohr[2];
  if (pipe2(rohr, O_CLOEXEC) != 0) return std::unexpected("keine Pipe");
  auto bus = gruppe.spawne(
      {"dbus-daemon", "--nofork", "--config-file=" + konfig, "--print-address=3"}, rohr[1],
      "dbus.log");
  close(rohr[1]);
  auto adresse = bus ? leseZeile(rohr[0], 10s) : std::nullopt;
  close(rohr[0]);
  if (!adresse) return std::unexpected("dbus-daemon startet nicht");
  setenv("DBUS_SESSION_BUS_ADDRESS", adresse->c_str(), 1);
  return Sitzungsbus{*adresse, *bus};
}

namespace {

// Whether the accessibility bus launcher answers on the session bus.
bool launcherAntwortet(const std::string& busAdresse) {
  GError* fehler = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      busAdresse.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &fehler);
  if (fehler != nullptr) g_clear_error(&fehler);
  bool da = false;
  if (c != nullptr) {
    GVariant* r = g_dbus_connection_call_sync(c, "org.a11y.Bus", "/org/a11y/bus",
                                              "org.a11y.Bus", "GetAddress", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
                                              &fehler);
    if (fehler != nullptr) g_clear_error(&fehler);
    da = r != nullptr;
    if (r != nullptr) g_variant_unref(r);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  return da;
}

}  // namespace

std::expected<void, std::string> starteBarrierefreiheitsBus(Prozessgruppe& gruppe,
                                                            const std::string& busAdresse) {
  for (const char* pfad :
       {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
    if (std::filesystem::exists(pfad)) {
      gruppe.spawne({pfad, "--launch-immediately"}, -1, "atspi.log");
      break;
    }
  }
  auto ende = Uhr::now() + 10s;
  while (Uhr::now() < ende) {
    if (launcherAntwortet(busAdresse)) return {};
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected("der Barrierefreiheits-Bus startet nicht");
}

}  // namespace auge::test
