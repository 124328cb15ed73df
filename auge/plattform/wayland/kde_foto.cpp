#include "auge/plattform/wayland/kde_foto.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace auge::wayland {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long KWin may take to answer, and then to write the image.
constexpr auto antwortFrist = 3s;
constexpr auto bildFrist = 3s;

// The handle of no window: KWin answers it with InvalidWindow when it lets this program in.
constexpr const char* keinFenster = "{00000000-0000-0000-0000-000000000000}";

struct Rohr {
  int lesen = -1;
  int schreiben = -1;
  ~Rohr() {
    if (lesen >= 0) close(lesen);
    if (schreiben >= 0) close(schreiben);
  }
};

struct Nachricht {
  sd_bus_message* m = nullptr;
  ~Nachricht() { sd_bus_message_unref(m); }
};

struct Fehler {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Fehler() { sd_bus_error_free(&e); }
};

// The entries of the reply's a{sv} this reads; anything else is skipped.
bool leseAngaben(sd_bus_message* m, KwinBildAngaben& a) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
  int r = 0;
  // A reply has a handful of entries; more are no KWin's.
  for (int n = 0; n < 64 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0; ++n) {
    const char* schluessel = nullptr;
    if (sd_bus_message_read(m, "s", &schluessel) < 0) return false;
    std::string_view s(schluessel);
    const char* inhalt = nullptr;
    char art = 0;
    if (sd_bus_message_peek_type(m, &art, &inhalt) <= 0 || art != 'v' || inhalt == nullptr) {
      return false;
    }
    std::string_view typ(inhalt);
    bool gelesen = false;
    if (typ == "u" && (s == "width" || s == "height" || s == "stride" || s == "format")) {
      std::uint32_t u = 0;
      if (sd_bus_message_read(m, "v", "u", &u) < 0) return false;
      (s == "width" ? a.breite : s == "height" ? a.hoehe : s == "stride" ? a.zeile : a.format) = u;
      gelesen = true;
    } else if (typ == "d" && s == "scale") {
      if (sd_bus_message_read(m, "v", "d", &a.skala) < 0) return false;
      gelesen = true;
    } else if (typ == "s" && s == "type") {
      const char* t = nullptr;
      if (sd_bus_message_read(m, "v", "s", &t) < 0) return false;
      a.roh = std::string_view(t) == "raw";
      gelesen = true;
    }
    if (!gelesen && sd_bus_message_skip(m, "v") < 0) return false;
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// Reads exactly `laenge` bytes from `fd` before `ende`; false on timeout, end or error.
bool leseGenau(int fd, std::uint8_t* ziel, std::size_t laenge, Uhr::time_point ende) {
  std::size_t da = 0;
  while (da < laenge) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now());
    pollfd p{fd, POLLIN, 0};
    if (rest.count() <= 0 || poll(&p, 1, static_cast<int>(rest.count())) <= 0) return false;
    ssize_t n = read(fd, ziel + da, laenge - da);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    da += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<KdeFoto> KdeFoto::oeffne() {
  std::unique_ptr<KdeFoto> f(new KdeFoto());
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  f->bus_.reset(bus);
  auto frist = std::chrono::duration_cast<std::chrono::microseconds>(antwortFrist);
  if (sd_bus_set_method_call_timeout(f->bus_.get(),
                                     static_cast<std::uint64_t>(frist.count())) < 0) {
    return nullptr;
  }
  // A capture of no window tells whether KWin lets this program in at all.
  Rohr rohr;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  rohr.lesen = fds[0];
  rohr.schreiben = fds[1];
  Nachricht antwort;
  Fehler fehler;
  int r = sd_bus_call_method(f->bus_.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                             "org.kde.KWin.ScreenShot2", "CaptureWindow", &fehler.e, &antwort.m,
                             "sa{sv}h", keinFenster, 0, rohr.schreiben);
  if (r >= 0) return f;  // no window has that handle: accepted all the same
  bool abgewiesen = sd_bus_error_has_name(&fehler.e, "org.kde.KWin.ScreenShot2.Error.InvalidWindow");
  return abgewiesen ? std::move(f) : nullptr;
}

std::optional<KwinFoto> KdeFoto::fange(const std::string& uuid) {
  Rohr rohr;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  rohr.lesen = fds[0];
  rohr.schreiben = fds[1];
  // KWin writes the image after its reply, from a thread of its own.
  KwinFoto foto;
  {
    Nachricht anruf;
    Nachricht antwort;
    Fehler fehler;
    if (sd_bus_message_new_method_call(bus_.get(), &anruf.m, "org.kde.KWin",
                                       "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                       "CaptureWindow") < 0 ||
        // With the frame KWin draws around a window that leaves it to KWin: the window's
        // place is that of its frame.
        sd_bus_message_append(anruf.m, "sa{sv}h", uuid.c_str(), 1, "include-decoration", "b", 1,
                              rohr.schreiben) < 0) {
      return std::nullopt;
    }
    // The bus's call timeout (antwortFrist) bounds the wait.
    if (sd_bus_call(bus_.get(), anruf.m, 0, &fehler.e, &antwort.m) < 0 ||
        !leseAngaben(antwort.m, foto.angaben)) {
      return std::nullopt;
    }
  }
  // The call's copy of the write end is gone with it; this one goes too, so that a KWin
  // that writes less than it announced ends the read at once.
  close(rohr.schreiben);
  rohr.schreiben = -1;
  auto laenge = kwinBildLaenge(foto.angaben);
  if (!laenge) return std::nullopt;
  foto.daten.resize(*laenge);
  if (!leseGenau(rohr.lesen, foto.daten.data(), *laenge, Uhr::now() + bildFrist)) {
    return std::nullopt;
  }
  return foto;
}

}  // namespace auge::wayland
