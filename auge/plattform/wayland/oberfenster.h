// The toplevel windows a wlroots compositor lists through its foreign-toplevel protocol, and
// how they are matched to the windows the accessibility bus knows. The protocol names no
// process and no place: a toplevel gets its process and size from the bus window it is matched
// to, by title and, where a title does not decide, by whether its app id names the program.
// A toplevel that matches no bus window, or more than one, is left out: without a process it
// could be any program's, auge's own or its parent's among them, and the commands keep those
// out by their process. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auge/plattform/atspi/zugang.h"

namespace auge::wayland {

// Longest title and app id kept from the compositor, in bytes.
inline constexpr std::size_t hoechstTitel = 1024;
inline constexpr std::size_t hoechstAnwendung = 256;

struct Oberfenster {
  std::uint32_t nummer = 0;  // counted by auge from 1, never reused: the window number
  std::string titel;
  std::string anwendung;     // app id
  bool aktiv = false;        // activated: holds the keyboard focus
  bool minimiert = false;
};

// Whether both lists hold the same toplevels with the same titles, app ids and minimised
// states, in any order and whichever is activated.
bool selbeFenster(std::vector<Oberfenster> a, std::vector<Oberfenster> b);

// A toplevel and the bus window it belongs to.
struct Zuordnung {
  Oberfenster fenster;
  atspi::FensterAngabe angabe;
};

// The text cut to at most `grenze` bytes, at the start of a UTF-8 character.
std::string kuerze(std::string_view text, std::size_t grenze);

// Whether the app id names the program (its file name as `programmName` gives it): equal but
// for case, or equal to the app id's last dotted part ("org.example.Zenity").
bool anwendungPasst(std::string_view anwendung, std::string_view programm);

// The toplevels that are not minimised, in their order, each with the one bus window it
// belongs to. A title (both cut to `hoechstTitel`) pairs a toplevel with a bus window when it
// is the only one on either side with it, or when the app id leaves one on either side. The
// toplevels and bus windows left over then pair by app id alone where that is unique both
// ways (a window whose title changed between the two reads, or that the bus lists without
// one). `programm` gives a process's program name.
std::vector<Zuordnung> ordneZu(
    const std::vector<Oberfenster>& fenster, const std::vector<atspi::FensterAngabe>& angaben,
    const std::function<std::optional<std::string>(std::int32_t)>& programm);

}  // namespace auge::wayland
