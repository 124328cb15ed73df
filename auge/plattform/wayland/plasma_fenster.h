// The windows of a KDE Plasma session as KWin's window management protocol reports them,
// one event at a time: each value is checked and bounded as it arrives (KWin is another
// process), and the window list is put together front to back from the stacking order.
// Pure functions on plain records; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auge/plattform/plattform.h"

namespace auge::wayland {

// State bits of the protocol (org_kde_plasma_window_management.state).
inline constexpr std::uint32_t plasmaAktiv = 1u << 0;
inline constexpr std::uint32_t plasmaMinimiert = 1u << 1;

// Bounds on what is kept of one window and of the whole session.
inline constexpr std::size_t plasmaTextGrenze = 4096;  // bytes of a title or application id
inline constexpr std::size_t plasmaFensterGrenze = 1024;
// Sizes beyond this (points) are no real window's.
inline constexpr std::uint32_t plasmaGroessenGrenze = 1u << 16;

struct PlasmaFenster {
  std::uint32_t id = 0;              // KWin's window number: the window number of the protocol
  std::string uuid;                  // KWin's window uuid, the handle of its D-Bus calls
  std::optional<std::int32_t> pid;
  std::string anwendung;             // the application id
  std::string titel;
  std::optional<Rechteck> rahmen;    // the window on screen (its frame), none until known
  std::uint32_t zustand = 0;         // state bits
  bool bereit = false;               // KWin has sent the window's whole initial state
  bool weg = false;                  // unmapped
};

// At most `grenze` bytes of `text`, cut before a UTF-8 sequence that would not fit whole.
std::string begrenzt(std::string_view text, std::size_t grenze = plasmaTextGrenze);

// Whether `text` is a window uuid as KWin writes it: "{" 8-4-4-4-12 hex digits "}".
bool istUuid(std::string_view text);

// The window's place from a geometry event; none for an empty or absurd size or a place
// that would put the window beyond the bounds of the coordinates.
std::optional<Rechteck> rahmenAus(std::int32_t x, std::int32_t y, std::uint32_t breite,
                                  std::uint32_t hoehe);

// The process id from a pid event; none for 0 or one beyond the range of pids.
std::optional<std::int32_t> pidAus(std::uint32_t pid);

// The uuids of the ';'-separated stacking order (bottom to top), at most
// plasmaFensterGrenze of them; anything that is no uuid is left out.
std::vector<std::string> stapelAus(std::string_view uuids);

// The windows that are on screen (complete, mapped, not minimised, with a place), front to
// back: the reverse of the stacking order, then any the stacking order does not name.
std::vector<PlasmaFenster> sichtbareFenster(const std::vector<PlasmaFenster>& alle,
                                            const std::vector<std::string>& stapel);

}  // namespace auge::wayland
