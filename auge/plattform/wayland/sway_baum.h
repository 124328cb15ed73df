// The windows of a sway session, read from the compositor's layout tree (the reply to
// GET_TREE): their container ids, processes, application ids, titles, places on screen and
// the order in which they were last focused. Pure functions on parsed JSON; any thread.
// The tree comes from a local process: every field is checked for its type and range.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auge/plattform/plattform.h"

namespace auge::wayland {

struct SwayFenster {
  std::uint32_t id = 0;              // the container id: the window number of the protocol
  std::optional<std::int32_t> pid;
  std::string anwendung;             // app_id (Wayland) or the X11 class (Xwayland)
  std::string titel;
  Rechteck rahmen;                   // the window's content on screen, without decorations
  bool fokus = false;                // holds the keyboard focus
  bool sichtbar = false;             // on a visible workspace and not hidden
};

// Output: where it lies in the layout and how large it is.
struct SwayAusgabe {
  std::string name;
  Rechteck rahmen;
};

// The windows of the tree, front to back: outputs and containers in their focus order
// (the focused output, workspace and window first), floating windows before tiled ones on
// the same workspace. Windows of hidden workspaces and the scratchpad are left out.
std::vector<SwayFenster> fensterAusBaum(const nlohmann::json& baum);

// The outputs of the tree, without sway's internal one.
std::vector<SwayAusgabe> ausgabenAusBaum(const nlohmann::json& baum);

}  // namespace auge::wayland
