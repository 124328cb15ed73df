// Start-up pieces of the bridge process: the folder lock and building the bridge. Called once
// by the main flow before the HTTP server starts.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

// An open file descriptor, closed when the owner goes.
class Datei {
 public:
  Datei() = default;
  explicit Datei(int fd) : fd_(fd) {}
  ~Datei();
  Datei(Datei&& andere) noexcept : fd_(andere.fd_) { andere.fd_ = -1; }
  Datei& operator=(Datei&& andere) noexcept;
  Datei(const Datei&) = delete;
  Datei& operator=(const Datei&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens (creating, mode 0600) the lock file and takes an exclusive, non-blocking flock on it.
// The file is never written, truncated or removed; keep the result open for the life of the
// process. The error is the system's text.
std::expected<Datei, std::string> sperren(const std::string& pfad);

// A path inside the data folder: daten "/" name, cleaned.
std::string imOrdner(std::string_view daten, std::string_view name);

// What neueBruecke reports when a store cannot be opened because the data folder's disk is full.
inline constexpr const char* kOrdnerVoll =
    "Der Datenträger des Datenordners ist voll; bitte Speicherplatz freigeben.";

// Builds the bridge: device identity, session store, first device, message store, self-chat
// state, end channel, client with the dispatcher as its event handler, initial state. Errors
// of the client library and the stores come back with their own text, except on a full disk
// (kOrdnerVoll).
std::expected<std::unique_ptr<Bruecke>, std::string> neueBruecke(std::string daten,
                                                                 std::string token);

}  // namespace talsteg
