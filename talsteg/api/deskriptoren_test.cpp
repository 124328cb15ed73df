// The open-file limit is raised to the hard limit, and the connection cap follows from it.
#include "talsteg/api/deskriptoren.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace talsteg {
namespace {

TEST(Deskriptoren, GrenzeDerVerbindungen) {
  const struct {
    std::uint64_t dateien;
    std::size_t verbindungen;
  } faelle[] = {
      {0, 8}, {64, 8}, {kDeskriptorReserve + 8, 8}, {256, 256 - kDeskriptorReserve},
      {kDeskriptorReserve + kVerbindungenHoechstens, kVerbindungenHoechstens},
      {1024, kVerbindungenHoechstens}, {1 << 20, kVerbindungenHoechstens},
  };
  for (const auto& f : faelle) EXPECT_EQ(verbindungsGrenze(f.dateien), f.verbindungen) << f.dateien;
}

TEST(Deskriptoren, WeicheGrenzeSteigtAufDieHarte) {
  rlimit vorher{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &vorher), 0);
  if (vorher.rlim_max <= 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit niedrig = vorher;
  niedrig.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &niedrig), 0);
  const std::uint64_t grenze = hebeDateiGrenze();
  rlimit nachher{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &nachher), 0);
  EXPECT_EQ(nachher.rlim_cur, nachher.rlim_max);
  EXPECT_EQ(grenze, nachher.rlim_cur);
  ::setrlimit(RLIMIT_NOFILE, &vorher);
}

}  // namespace
}  // namespace talsteg
