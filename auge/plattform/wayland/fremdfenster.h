// The toplevel windows of a wlroots compositor through its foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1), bound on the backend's Wayland connection: each one's
// title, app id and whether it is activated or minimised, and activation of one on the seat
// the virtual keyboard types on. What the compositor sends is bounded: at most
// `hoechstFenster` toplevels are followed (later ones are let go), titles and app ids are
// cut. Owned by the Wayland backend next to the connection, which it must not outlive;
// command thread only. Every wait is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "auge/plattform/wayland/oberfenster.h"
#include "auge/plattform/wayland/verbindung.h"

namespace auge::wayland {

inline constexpr std::size_t hoechstFenster = 256;

class Fremdfenster {
 public:
  // Binds the compositor's manager and reads its toplevels; none when it offers none.
  static std::unique_ptr<Fremdfenster> binde(Verbindung& verbindung);
  ~Fremdfenster();
  Fremdfenster(const Fremdfenster&) = delete;
  Fremdfenster& operator=(const Fremdfenster&) = delete;

  // The toplevels as the compositor last described them completely, the activated one
  // first, then the others by when they were last activated (most recently first; never
  // activated ones in the order they appeared). Asks the compositor for its news first.
  std::vector<Oberfenster> fenster();
  // Activates the toplevel and waits until the compositor reports it activated; whether it
  // is.
  bool aktiviere(std::uint32_t nummer);

  struct Zustand;

 private:
  Fremdfenster(Verbindung& verbindung, std::unique_ptr<Zustand> z);

  Verbindung& verbindung_;
  std::unique_ptr<Zustand> z_;
};

}  // namespace auge::wayland
