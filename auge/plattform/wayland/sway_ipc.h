// A connection to sway's IPC socket (SWAYSOCK): commands and the layout tree as JSON. Owned by
// the Wayland backend; command thread only. Every exchange waits at most one second, so a
// stopped compositor cannot hold a command.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace auge::wayland {

class SwayIpc {
 public:
  // Connects to the socket at `pfad`; none when nothing listens there.
  static std::unique_ptr<SwayIpc> verbinde(const std::string& pfad);
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The layout tree (GET_TREE); none when the compositor does not answer.
  std::optional<nlohmann::json> baum();
  // Runs a command ("[con_id=7] focus"); whether every part of it succeeded.
  bool befehl(std::string_view befehl);

 private:
  explicit SwayIpc(std::string pfad) : pfad_(std::move(pfad)) {}
  std::optional<nlohmann::json> frage(std::uint32_t typ, std::string_view nutzlast);
  bool oeffne();

  std::string pfad_;
  int fd_ = -1;
};

}  // namespace auge::wayland
