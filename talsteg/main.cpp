// talsteg: the bridge process. Reads the command line and the secret, locks the data folder,
// builds the bridge, serves the HTTP API on 127.0.0.1 and waits for one of its three ends:
// a termination signal, end of file on standard input, or the erasure of the account.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "talsteg/api/deskriptoren.h"
#include "talsteg/api/routen.h"
#include "talsteg/api/server.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/kommandozeile.h"
#include "talsteg/bruecke/start.h"
#include "talsteg/bruecke/umgebung.h"

namespace {

// The write end of the signal pipe; set once before the handlers are installed.
int signalSchreiben = -1;

extern "C" void beiSignal(int) {
  const int gemerkt = errno;
  const char byte = 1;
  (void)!::write(signalSchreiben, &byte, 1);
  errno = gemerkt;
}

void schreibe(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void melde(const std::string& text) { schreibe(STDERR_FILENO, text + "\n"); }

}  // namespace

int main(int argc, char** argv) {
  using namespace talsteg;
  // A write to a pipe the parent has closed (stdout, stderr) fails with EPIPE instead of
  // ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // No core file and no attaching by other processes of the user: the memory holds the token
  // and messages.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  const auto kommandozeile = leseKommandozeile(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<HilfeGewuenscht>(kommandozeile)) {
    schreibe(STDERR_FILENO, optionsListe());
    return 0;
  }
  if (const auto* f = std::get_if<AufrufFehler>(&kommandozeile)) {
    schreibe(STDERR_FILENO, f->text + "\n" + optionsListe());
    return 2;
  }
  const Optionen optionen = std::get<Optionen>(kommandozeile);

  ::umask(077);
  // As many open files as the system lets us have; the HTTP connections get what the archive,
  // the client library and media files leave.
  const std::uint64_t dateiGrenze = hebeDateiGrenze();
  std::string token = nimmAusUmgebung("ORVEL_WA_TOKEN");

  if (optionen.daten.empty() || optionen.daten[0] != '/' || token.size() < 32) {
    melde("Aufruf: ORVEL_WA_TOKEN=<mind. 32 Zeichen> talsteg --daten <absoluter Ordner>");
    return 2;
  }

  std::error_code ordnerFehler;
  std::filesystem::create_directories(optionen.daten, ordnerFehler);
  if (!ordnerFehler && !std::filesystem::is_directory(optionen.daten, ordnerFehler) && !ordnerFehler) {
    ordnerFehler = std::make_error_code(std::errc::not_a_directory);
  }
  // A folder that existed before may have been made with looser rights.
  if (!ordnerFehler) {
    std::filesystem::permissions(optionen.daten, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ordnerFehler);
  }
  if (ordnerFehler) {
    melde("Datenordner: " + ordnerFehler.message());
    return 2;
  }

  // Taken before either database is opened, so two processes never share one folder's
  // databases. Held (open) until the process ends.
  auto sperre = sperren(imOrdner(optionen.daten, "bruecke.lock"));
  if (!sperre) {
    melde("Die Brücke läuft für diesen Ordner schon.");
    return 4;
  }

  auto bruecke = neueBruecke(optionen.daten, std::move(token));
  if (!bruecke) {
    melde("Start: " + bruecke.error());
    return 1;
  }
  Bruecke& b = **bruecke;

  ServerEinstellungen einstellungen;
  einstellungen.hoechstVerbindungen = verbindungsGrenze(dateiGrenze);
  auto server = Server::lausche(optionen.port, einstellungen);
  if (!server) {
    melde("Port: " + server.error());
    return 1;
  }
  const std::uint16_t port = (*server)->port();
  b.host = "127.0.0.1:" + std::to_string(port);
  (*server)->bediene(routen(b));

  // A linked device is "verbindet" before the parent learns the port: a status request right
  // after the ready line must not find the initial "abgemeldet" (reported as "getrennt").
  const bool verknuepft = b.client->store()->id().has_value();
  if (verknuepft) b.setze("verbindet", "");

  schreibe(STDOUT_FILENO,
           "{\"bereit\":true,\"port\":" + std::to_string(port) + ",\"version\":\"" + kVersion + "\"}\n");

  if (verknuepft) b.verbindeImHintergrund();

  // The parent holds our standard input; when it goes away, so do we. The one thread left
  // detached: it sits in read(2), which nothing short of closing descriptor 0 interrupts, and
  // the bridge it holds is never destroyed (the process ends with _Exit below).
  std::thread([&b] {
    char muell[4096];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, muell, sizeof muell);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    b.ende.sende(0);
  }).detach();

  // From here on SIGTERM and SIGINT start the orderly shutdown; before, they ended the process
  // by their default action. The handler only writes one byte into a pipe.
  int signalRohr[2] = {-1, -1};
  if (::pipe2(signalRohr, O_CLOEXEC | O_NONBLOCK) == 0) {
    signalSchreiben = signalRohr[1];
    struct sigaction aktion {};
    aktion.sa_handler = beiSignal;
    sigemptyset(&aktion.sa_mask);
    aktion.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &aktion, nullptr);
    ::sigaction(SIGINT, &aktion, nullptr);
  }

  int code = 0;
  for (;;) {
    pollfd warten[2] = {{b.ende.lesbar(), POLLIN, 0}, {signalRohr[0], POLLIN, 0}};
    const int n = ::poll(warten, signalRohr[0] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (warten[0].revents != 0) {
      code = b.ende.nimm();
      if (code < 0) code = 0;
      break;
    }
    if (warten[1].revents != 0) break;  // a signal: exit code 0
  }

  (void)(*server)->herunterfahren(std::chrono::seconds(3));
  // Joins the tasks that use the client and the stores, then closes both stores. The bridge
  // is not destroyed (the standard-input reader holds it); the lock ends with the process.
  b.schliessen();
  std::_Exit(code);
}
