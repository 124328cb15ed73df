// The keys "taste" can press: the virtual key codes of the protocol and the keysyms (X11 and
// xkbcommon number them alike) every Linux backend types them as. Pure; any thread.
#pragma once

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <optional>

namespace auge {

// The keysym for a virtual key code of the key table; none for any other code.
inline std::optional<std::uint32_t> keysymFuer(std::uint16_t tastenCode) {
  switch (tastenCode) {
    case 48: return XKB_KEY_Tab;
    case 126: return XKB_KEY_Up;
    case 125: return XKB_KEY_Down;
    case 123: return XKB_KEY_Left;
    case 124: return XKB_KEY_Right;
    case 115: return XKB_KEY_Home;
    case 119: return XKB_KEY_End;
    case 116: return XKB_KEY_Prior;
    case 121: return XKB_KEY_Next;
    case 1: return XKB_KEY_s;
    case 6: return XKB_KEY_z;
    case 3: return XKB_KEY_f;
    default: return std::nullopt;
  }
}

}  // namespace auge
