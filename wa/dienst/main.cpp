// wa-dienst: the simulator of the messaging service and of the user's phone. Prints a ready
// line, then reads control requests from standard input, one JSON object per line, and
// answers each with one line. Ends at end of input or on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"
#include "wa/dienst/dienst.h"
#include "wa/dienst/steuerung.h"

namespace {

// A control line longer than this is answered with "eingabe" and skipped.
constexpr std::size_t maxZeile = 64u * 1024 * 1024;

int fehlerAusgang(const std::string& text) {
  std::cerr << "wa-dienst: " << text << '\n';
  return 1;
}

std::expected<std::uint16_t, std::string> lesePort(int argc, char** argv) {
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::string wert;
    if (argument == "--port" && i + 1 < argc) {
      wert = argv[++i];
    } else if (argument.starts_with("--port=")) {
      wert = argument.substr(7);
    } else {
      return std::unexpected("unbekanntes Argument: " + std::string(argument) +
                             " (Aufruf: wa-dienst [--port N])");
    }
    if (wert.empty() || wert.size() > 5 || wert.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(wert) > 65535) {
      return std::unexpected("ungültiger Port: " + wert);
    }
    port = static_cast<std::uint16_t>(std::stoul(wert));
  }
  return port;
}

void schreibeZeile(const std::string& zeile) {
  std::string ausgabe = zeile + "\n";
  std::fwrite(ausgabe.data(), 1, ausgabe.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  auto port = lesePort(argc, argv);
  if (!port) return fehlerAusgang(port.error());

  // SIGTERM and SIGINT arrive through a descriptor read by the control loop; every thread
  // started from here on inherits the blocked mask.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGTERM);
  sigaddset(&signale, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &signale, nullptr) != 0) return fehlerAusgang("sigmask");
  int signalFd = signalfd(-1, &signale, SFD_CLOEXEC);
  if (signalFd < 0) return fehlerAusgang(std::string("signalfd: ") + std::strerror(errno));
  signal(SIGPIPE, SIG_IGN);

  auto dienst = wa::dienst::Dienst::starte(*port);
  if (!dienst) {
    close(signalFd);
    return fehlerAusgang(dienst.error());
  }
  schreibeZeile(gemeinsam::jsonText(gemeinsam::Json{{"bereit", true},
                                                    {"port", (*dienst)->port()},
                                                    {"medienPort", (*dienst)->medienPort()}}));

  auto ausfuehren = [&](const wa::dienst::Befehl& befehl) { return (*dienst)->fuehreAus(befehl); };
  auto bearbeite = [&](std::string_view zeile) {
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    if (zeile.find_first_not_of(" \t") == std::string_view::npos) return;  // blank line
    schreibeZeile(wa::dienst::bearbeiteZeile(zeile, ausfuehren));
  };

  std::string puffer;
  bool zuLang = false;  // inside a line that was already answered as too long
  char block[65536];
  for (;;) {
    pollfd ziele[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (poll(ziele, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ziele[1].revents & POLLIN) break;
    if (!(ziele[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t gelesen = read(STDIN_FILENO, block, sizeof block);
    if (gelesen < 0 && errno == EINTR) continue;
    if (gelesen <= 0) {
      if (!zuLang && !puffer.empty()) bearbeite(puffer);
      break;
    }
    std::string_view neu(block, static_cast<std::size_t>(gelesen));
    while (!neu.empty()) {
      auto ende = neu.find('\n');
      auto stueck = neu.substr(0, ende);
      if (!zuLang) puffer.append(stueck);
      if (!zuLang && puffer.size() > maxZeile) {
        schreibeZeile(gemeinsam::jsonText(wa::dienst::antwort(
            nullptr,
            std::unexpected(wa::dienst::Fehler{"eingabe", "Die Zeile ist zu lang."}))));
        puffer.clear();
        zuLang = true;
      }
      if (ende == std::string_view::npos) break;
      if (!zuLang) bearbeite(puffer);
      puffer.clear();
      zuLang = false;
      neu.remove_prefix(ende + 1);
    }
  }
  (*dienst)->beende();
  close(signalFd);
  return 0;
}
