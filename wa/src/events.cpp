// English descriptions of events.
#include "wa/events.h"

#include <fmt/format.h>

namespace wa::events {

namespace {

std::string_view grundText(int code) {
  switch (code) {
    case 101: return "too many messages to people who do not have this number saved";
    case 102: return "blocked by too many people";
    case 103: return "too many groups created with people who do not have this number saved";
    case 104: return "the same message sent to too many people";
    case 106: return "too many messages to a broadcast list";
    case 402: return "account temporarily banned";
    default: return "unknown reason";
  }
}

// "1h2m3s"-style text of a duration, whole seconds.
std::string dauerText(std::chrono::milliseconds dauer) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(dauer).count();
  auto h = s / 3600;
  auto m = s / 60 % 60;
  s %= 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

}  // namespace

std::string TemporaryBan::toString() const {
  if (expire.count() <= 0) return fmt::format("{}: {}", code, grundText(code));
  return fmt::format("{}: {} (expires in {})", code, grundText(code), dauerText(expire));
}

}  // namespace wa::events
