// Coverage feedback for libFuzzer from g++: g++ instruments every basic block with a call to
// __sanitizer_cov_trace_pc, which libFuzzer itself no longer counts. This hashes the caller's
// address into a table of 8-bit counters that libFuzzer registers as its own. Built without
// instrumentation.
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* anfang, std::uint8_t* ende);
void __sanitizer_cov_pcs_init(const std::uintptr_t* anfang, const std::uintptr_t* ende);
}

namespace {

constexpr std::size_t kPlaetze = 1 << 16;
std::uint8_t zaehler[kPlaetze];
std::uintptr_t stellen[2 * kPlaetze];

__attribute__((constructor)) void melde() {
  for (std::size_t i = 0; i < kPlaetze; ++i) {
    stellen[2 * i] = i + 1;  // a made-up address per counter
    stellen[2 * i + 1] = 0;
  }
  __sanitizer_cov_8bit_counters_init(zaehler, zaehler + kPlaetze);
  __sanitizer_cov_pcs_init(stellen, stellen + 2 * kPlaetze);
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++zaehler[(pc ^ (pc >> 16)) & (kPlaetze - 1)];
}
