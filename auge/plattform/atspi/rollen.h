// The mapping of AT-SPI roles to the accessibility role and subrole names the core reads
// (AXButton, AXTextField with AXSecureTextField, ...). Pure functions; any thread.
#pragma once

#include <atspi/atspi.h>

#include <string_view>

namespace auge::atspi {

// What decides the role of one element besides its own AT-SPI role.
struct RollenLage {
  AtspiRole rolle = ATSPI_ROLE_INVALID;
  AtspiRole elternRolle = ATSPI_ROLE_INVALID;  // of the parent, when it was read
  bool mehrzeilig = false;                     // state multi-line (text)
  bool hatTextKind = false;                    // a combo box with an entry inside
};

struct AxRolle {
  std::string_view rolle;
  std::string_view subrolle;  // empty when the role has none
};

AxRolle axRolle(const RollenLage& lage);

// Roles whose AXRole depends on the parent or on the children (menus, combo boxes).
bool brauchtEltern(AtspiRole rolle);
bool brauchtKinder(AtspiRole rolle);

// Windows (frames, dialogs ...) as AT-SPI lists them below an application.
bool istFensterRolle(AtspiRole rolle);

// Check boxes, radio buttons, toggles: their AXValue is their checked state.
bool istUmschalter(AtspiRole rolle);

// Roles whose accessible text is the element's value (AXValue).
bool istTextRolle(AtspiRole rolle);

}  // namespace auge::atspi
