// Times on the suite's interfaces: signed 64-bit Unix milliseconds.
// Pure functions; any thread may call them.
#pragma once

#include <chrono>
#include <cstdint>

namespace gemeinsam {

// The millisecond count of 0001-01-01 00:00:00 UTC: what a row written without a time holds.
inline constexpr std::int64_t keineZeit = -62135596800000;

// Whole seconds since 1970-01-01 UTC times 1000 plus the sub-second part in whole
// milliseconds (rounded down, also before 1970).
inline std::int64_t unixMillis(std::chrono::system_clock::time_point zeit) {
  return std::chrono::floor<std::chrono::milliseconds>(zeit.time_since_epoch()).count();
}

// Now plus a duration, in Unix milliseconds.
inline std::int64_t inMillis(std::chrono::milliseconds dauer) {
  return unixMillis(std::chrono::system_clock::now() + dauer);
}

}  // namespace gemeinsam
