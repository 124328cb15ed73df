#include "auge/plattform/atspi/rollen.h"

#include <memory>

#include <gtest/gtest.h>

namespace auge::atspi {
namespace {

struct Fall {
  RollenLage lage;
  std::string_view rolle;
  std::string_view subrolle;
};

TEST(AxRolle, BildetAtspiRollenAufDieNamenDesKernsAb) {
  const Fall faelle[] = {
      {{.rolle = ATSPI_ROLE_PUSH_BUTTON}, "AXButton", ""},
      {{.rolle = ATSPI_ROLE_TOGGLE_BUTTON}, "AXButton", "AXToggle"},
      {{.rolle = ATSPI_ROLE_CHECK_BOX}, "AXCheckBox", ""},
      {{.rolle = ATSPI_ROLE_RADIO_BUTTON}, "AXRadioButton", ""},
      {{.rolle = ATSPI_ROLE_COMBO_BOX}, "AXPopUpButton", ""},
      {{.rolle = ATSPI_ROLE_COMBO_BOX, .hatTextKind = true}, "AXComboBox", ""},
      {{.rolle = ATSPI_ROLE_MENU_ITEM}, "AXMenuItem", ""},
      {{.rolle = ATSPI_ROLE_CHECK_MENU_ITEM}, "AXMenuItem", ""},
      {{.rolle = ATSPI_ROLE_MENU, .elternRolle = ATSPI_ROLE_MENU_BAR}, "AXMenuBarItem", ""},
      {{.rolle = ATSPI_ROLE_MENU, .elternRolle = ATSPI_ROLE_MENU}, "AXMenuItem", ""},
      {{.rolle = ATSPI_ROLE_MENU, .elternRolle = ATSPI_ROLE_COMBO_BOX}, "AXMenu", ""},
      {{.rolle = ATSPI_ROLE_ENTRY}, "AXTextField", ""},
      {{.rolle = ATSPI_ROLE_TEXT}, "AXTextField", ""},
      {{.rolle = ATSPI_ROLE_TEXT, .mehrzeilig = true}, "AXTextArea", ""},
      {{.rolle = ATSPI_ROLE_PASSWORD_TEXT}, "AXTextField", "AXSecureTextField"},
      {{.rolle = ATSPI_ROLE_LINK}, "AXLink", ""},
      {{.rolle = ATSPI_ROLE_PAGE_TAB}, "AXTab", ""},
      {{.rolle = ATSPI_ROLE_TABLE_ROW}, "AXRow", ""},
      {{.rolle = ATSPI_ROLE_LIST_ITEM}, "AXRow", ""},
      {{.rolle = ATSPI_ROLE_TABLE_CELL}, "AXCell", ""},
      {{.rolle = ATSPI_ROLE_SLIDER}, "AXSlider", ""},
      {{.rolle = ATSPI_ROLE_SPIN_BUTTON}, "AXIncrementor", ""},
      {{.rolle = ATSPI_ROLE_DIALOG, .elternRolle = ATSPI_ROLE_APPLICATION}, "AXWindow", "AXDialog"},
      {{.rolle = ATSPI_ROLE_ALERT, .elternRolle = ATSPI_ROLE_APPLICATION}, "AXWindow", "AXDialog"},
      {{.rolle = ATSPI_ROLE_FILE_CHOOSER, .elternRolle = ATSPI_ROLE_PANEL}, "AXGroup", "AXDialog"},
      {{.rolle = ATSPI_ROLE_FRAME}, "AXWindow", "AXStandardWindow"},
      {{.rolle = ATSPI_ROLE_FILLER}, "AXGroup", ""},
      {{.rolle = ATSPI_ROLE_LABEL}, "AXStaticText", ""},
      {{.rolle = ATSPI_ROLE_CALENDAR}, "AXUnknown", ""},
  };
  for (const auto& fall : faelle) {
    std::unique_ptr<char, decltype(&g_free)> name(atspi_role_get_name(fall.lage.rolle), g_free);
    SCOPED_TRACE(name ? name.get() : "?");
    AxRolle ax = axRolle(fall.lage);
    EXPECT_EQ(ax.rolle, fall.rolle);
    EXPECT_EQ(ax.subrolle, fall.subrolle);
  }
}

}  // namespace
}  // namespace auge::atspi
