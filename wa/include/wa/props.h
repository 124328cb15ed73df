// Process-wide device identity presented to the service when a device is linked.
// Set once before the first client exists; any thread, but not concurrently with linking.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace wa {

enum class PlatformType : std::int32_t {
  UNKNOWN = 0,
  CHROME = 1,
  FIREFOX = 2,
  IE = 3,
  OPERA = 4,
  SAFARI = 5,
  EDGE = 6,
  DESKTOP = 7,
};

struct DeviceProps {
  std::string os;
  std::array<std::uint32_t, 3> version{};
  PlatformType platformType = PlatformType::UNKNOWN;
};

void setDeviceProps(DeviceProps props);
DeviceProps deviceProps();

}  // namespace wa
