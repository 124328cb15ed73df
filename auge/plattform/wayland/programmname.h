// The program's name as X11 desktops show it for the same program: the toolkits' default
// window class, the program's file name with its first letter capitalised. Reads /proc; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace auge::wayland {

// None without a pid or when /proc has nothing for it.
std::optional<std::string> programmNameVon(std::optional<std::int32_t> pid);

}  // namespace auge::wayland
