#include "talsteg/ausgang/medien_datei.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace talsteg {

namespace {

std::string systemFehler(std::string_view was, const std::string& pfad) {
  return fmt::format("{} {}: {}", was, pfad, std::error_code(errno, std::generic_category()).message());
}

std::string hex(const unsigned char* bytes, std::size_t anzahl) {
  std::string text;
  for (std::size_t i = 0; i < anzahl; ++i) {
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

// A descriptor closed with its owner.
class Deskriptor {
 public:
  explicit Deskriptor(int fd) : fd_(fd) {}
  Deskriptor(const Deskriptor&) = delete;
  Deskriptor& operator=(const Deskriptor&) = delete;
  ~Deskriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Closes the descriptor and removes the temporary file (a name in the folder `ordner`) unless
// it was handed over.
class TempDatei {
 public:
  TempDatei(int fd, int ordner, std::string name) : fd_(fd), ordner_(ordner), name_(std::move(name)) {}
  TempDatei(const TempDatei&) = delete;
  TempDatei& operator=(const TempDatei&) = delete;
  ~TempDatei() {
    schliesse();
    if (!uebergeben_) {
      ::unlinkat(ordner_, name_.c_str(), 0);
    }
  }
  int fd() const { return fd_; }
  bool schliesse() {
    if (fd_ < 0) return true;
    const int ergebnis = ::close(fd_);
    fd_ = -1;
    return ergebnis == 0;
  }
  void uebergeben() { uebergeben_ = true; }

 private:
  int fd_;
  int ordner_;
  std::string name_;
  bool uebergeben_ = false;
};

}  // namespace

std::string medienDateiname(std::string_view chat, std::string_view id, std::string_view mime) {
  std::string eingabe(chat);
  eingabe.push_back('\0');
  eingabe.append(id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_Digest(eingabe.data(), eingabe.size(), digest, &laenge, EVP_sha256(), nullptr);
  return hex(digest, 12) + (mime.find("ogg") != std::string_view::npos ? ".ogg" : ".audio");
}

std::expected<void, std::string> legeOrdnerAn(const std::string& pfad) {
  for (std::size_t pos = 1; pos <= pfad.size(); ++pos) {
    if (pos != pfad.size() && pfad[pos] != '/') {
      continue;
    }
    const std::string teil = pfad.substr(0, pos);
    if (::mkdir(teil.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(systemFehler("mkdir", teil));
    }
  }
  // lstat: a symbolic link in the folder's place is refused, not followed, so no file is ever
  // written where the link points.
  struct stat info {};
  if (::lstat(pfad.c_str(), &info) != 0) {
    return std::unexpected(systemFehler("stat", pfad));
  }
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return std::unexpected(systemFehler("mkdir", pfad));
  }
  return {};
}

std::expected<void, std::string> schreibeAtomar(const std::string& ordner, const std::string& name,
                                                std::string_view daten) {
  const std::string ziel = ordner + "/" + name;
  unsigned char zufall[8];
  if (RAND_bytes(zufall, sizeof zufall) != 1) {
    return std::unexpected("Zufallsquelle versagt");
  }
  // Every step is relative to the folder opened once without following a symbolic link, so
  // a link put in the folder's place, or in place of the file, never redirects the write.
  Deskriptor verzeichnis(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (verzeichnis.get() < 0) {
    return std::unexpected(systemFehler("open", ordner));
  }
  // A dot name in the same folder: rename stays on one file system and is atomic.
  const std::string tempName = "." + name + "." + hex(zufall, sizeof zufall) + ".tmp";
  const std::string temp = ordner + "/" + tempName;
  const int fd = ::openat(verzeichnis.get(), tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(systemFehler("open", temp));
  }
  TempDatei datei(fd, verzeichnis.get(), tempName);
  std::size_t geschrieben = 0;
  while (geschrieben < daten.size()) {
    const ssize_t n = ::write(fd, daten.data() + geschrieben, daten.size() - geschrieben);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemFehler("write", temp));
    }
    geschrieben += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    return std::unexpected(systemFehler("fsync", temp));
  }
  if (!datei.schliesse()) {
    return std::unexpected(systemFehler("close", temp));
  }
  // A link under the target's name is replaced, never followed.
  if (::renameat(verzeichnis.get(), tempName.c_str(), verzeichnis.get(), name.c_str()) != 0) {
    return std::unexpected(systemFehler("rename", ziel));
  }
  datei.uebergeben();
  return {};
}

}  // namespace talsteg
