// Raising the open-file limit and sizing the connection cap from it.
#include "talsteg/api/deskriptoren.h"

#include <sys/resource.h>

#include <algorithm>

namespace talsteg {

std::uint64_t hebeDateiGrenze() {
  rlimit grenze{};
  if (::getrlimit(RLIMIT_NOFILE, &grenze) != 0) return 1024;
  if (grenze.rlim_cur == grenze.rlim_max) return grenze.rlim_cur;
  rlimit neu = grenze;
  neu.rlim_cur = grenze.rlim_max;
  // An unlimited hard limit is not accepted for open files; the kernel's ceiling stands for it.
  if (neu.rlim_cur == RLIM_INFINITY) neu.rlim_cur = 1 << 20;
  if (::setrlimit(RLIMIT_NOFILE, &neu) != 0) return grenze.rlim_cur;
  return neu.rlim_cur;
}

std::size_t verbindungsGrenze(std::uint64_t dateiGrenze) {
  const std::uint64_t frei = dateiGrenze > kDeskriptorReserve ? dateiGrenze - kDeskriptorReserve : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(frei, 8, kVerbindungenHoechstens));
}

}  // namespace talsteg
