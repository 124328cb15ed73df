#include "auge/plattform/wayland/programmname.h"

#include <fstream>

namespace auge::wayland {

std::optional<std::string> programmNameVon(std::optional<std::int32_t> pid) {
  if (!pid) return std::nullopt;
  // /proc's comm is cut at 15 characters, so the name comes from the command line where it
  // can; a line is read up to its first argument's end, at most a page.
  std::string name;
  std::ifstream zeile("/proc/" + std::to_string(*pid) + "/cmdline");
  char c = 0;
  while (name.size() < 4096 && zeile.get(c) && c != '\0') name.push_back(c);
  if (auto schraeg = name.rfind('/'); schraeg != std::string::npos) name.erase(0, schraeg + 1);
  if (name.empty()) {
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::getline(comm, name);
  }
  if (name.empty()) return std::nullopt;
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace auge::wayland
