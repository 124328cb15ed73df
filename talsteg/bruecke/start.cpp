// Start-up: the folder lock and neueBruecke.
#include "talsteg/bruecke/start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "talsteg/archiv/sqlite_adresse.h"
#include "talsteg/ausgang/selbst.h"
#include "talsteg/bruecke/fehlerlog.h"
#include "wa/props.h"

namespace talsteg {

Datei::~Datei() {
  if (fd_ >= 0) ::close(fd_);
}

Datei& Datei::operator=(Datei&& andere) noexcept {
  if (this != &andere) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = andere.fd_;
    andere.fd_ = -1;
  }
  return *this;
}

std::expected<Datei, std::string> sperren(const std::string& pfad) {
  Datei datei(::open(pfad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (datei.fd() < 0) return std::unexpected(std::string(std::strerror(errno)));
  int r;
  do {
    r = ::flock(datei.fd(), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return std::unexpected(std::string(std::strerror(errno)));
  return datei;
}

std::string imOrdner(std::string_view daten, std::string_view name) {
  return (std::filesystem::path(daten) / name).lexically_normal().string();
}

namespace {

// Less room than this on the data folder's file system, and SQLite cannot open, create or
// recover its databases: a start that fails then fails for want of space, whatever SQLite's
// own text ("disk I/O error", "database or disk is full") says.
constexpr unsigned long long kMindestPlatz = 1024 * 1024;

bool ordnerVoll(const std::string& daten) {
  struct statvfs info {};
  if (::statvfs(daten.c_str(), &info) != 0) return false;
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < kMindestPlatz;
}

// A store that failed to open: on a full disk the text says what the user must do.
std::string startFehler(const std::string& daten, std::string text) {
  if (ordnerVoll(daten)) return kOrdnerVoll;
  return text;
}

}  // namespace

std::expected<std::unique_ptr<Bruecke>, std::string> neueBruecke(std::string daten,
                                                                 std::string token) {
  wa::setDeviceProps({"Brisalt Orvel", {1, 0, 0}, wa::PlatformType::DESKTOP});

  const std::string adresse = archiv::sqliteAdresseFuer(
      imOrdner(daten, "sitzung.db"), "_foreign_keys=on&_busy_timeout=5000");
  auto container = wa::Container::open(adresse, fehlerLog("whatsapp/sitzung"));
  if (!container) return std::unexpected(startFehler(daten, container.error().message));

  auto geraet = (*container)->getFirstDevice();
  if (!geraet) {
    (void)(*container)->close();
    return std::unexpected(startFehler(daten, geraet.error().message));
  }

  auto speicher = archiv::OeffneSpeicher(imOrdner(daten, "nachrichten.db"));
  if (!speicher) {
    (void)(*container)->close();
    return std::unexpected(startFehler(daten, speicher.error().text));
  }

  auto selbst = neuesSelbst();
  if (!selbst) {
    (void)(*speicher)->Close();
    (void)(*container)->close();
    return std::unexpected(selbst.error());
  }

  auto bruecke = std::make_unique<Bruecke>();
  if (!bruecke->ende.bereit()) {
    (void)(*speicher)->Close();
    (void)(*container)->close();
    return std::unexpected(std::string("ende: ") + std::strerror(errno));
  }
  bruecke->daten = std::move(daten);
  bruecke->token = std::move(token);
  bruecke->container = std::move(*container);
  bruecke->speicher = std::move(*speicher);
  bruecke->selbst = std::move(*selbst);

  bruecke->client = wa::Client::create(std::move(*geraet), fehlerLog("whatsapp/client"));
  Bruecke* b = bruecke.get();
  bruecke->client->setEventHandler([b](const wa::Event& ereignis) { return b->ereignis(ereignis); });
  return bruecke;
}

}  // namespace talsteg
