#include "gemeinsam/zeit.h"

#include <gtest/gtest.h>

namespace gemeinsam {
namespace {

using namespace std::chrono;

TEST(Zeit, ConvertsToUnixMillisecondsRoundingDown) {
  EXPECT_EQ(unixMillis(system_clock::time_point{}), 0);
  EXPECT_EQ(unixMillis(system_clock::time_point{nanoseconds{1'999'999}}), 1);
  EXPECT_EQ(unixMillis(system_clock::time_point{nanoseconds{-1}}), -1);
  // The no-time value lies outside what a nanosecond time point can hold, so it is checked
  // against the calendar in milliseconds.
  const sys_time<milliseconds> jahr1 = sys_days{year{1} / January / 1};
  EXPECT_EQ(jahr1.time_since_epoch().count(), keineZeit);
}

}  // namespace
}  // namespace gemeinsam
