// The process-wide device properties: one value behind a mutex, by design shared by every
// client of the process.
#include "wa/props.h"

#include <mutex>

namespace wa {

namespace {
std::mutex eigenschaftenMu;
DeviceProps eigenschaften{.os = "wa", .version = {0, 1, 0}, .platformType = PlatformType::UNKNOWN};
}  // namespace

void setDeviceProps(DeviceProps props) {
  std::lock_guard lock(eigenschaftenMu);
  eigenschaften = std::move(props);
}

DeviceProps deviceProps() {
  std::lock_guard lock(eigenschaftenMu);
  return eigenschaften;
}

}  // namespace wa
