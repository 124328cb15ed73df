// Waiting on a Wayland connection: its events dispatched until a condition holds, within a
// time limit (a compositor that stops answering must not hold a command). A free function;
// the thread that owns the connection.
#pragma once

#include <chrono>
#include <functional>

struct wl_display;

namespace auge::wayland {

// Dispatches the events of `anzeige` until `fertig` holds, at most `frist`; false on timeout
// or a broken connection.
bool verarbeiteBis(wl_display* anzeige, const std::function<bool()>& fertig,
                   std::chrono::milliseconds frist);

}  // namespace auge::wayland
