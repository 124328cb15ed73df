#include "auge/plattform/atspi/rollen.h"

namespace auge::atspi {

bool brauchtEltern(AtspiRole rolle) {
  return rolle == ATSPI_ROLE_MENU || rolle == ATSPI_ROLE_DIALOG || rolle == ATSPI_ROLE_ALERT ||
         rolle == ATSPI_ROLE_FILE_CHOOSER;
}

bool brauchtKinder(AtspiRole rolle) { return rolle == ATSPI_ROLE_COMBO_BOX; }

bool istFensterRolle(AtspiRole rolle) {
  switch (rolle) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return true;
    default:
      return false;
  }
}

bool istTextRolle(AtspiRole rolle) {
  switch (rolle) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
      return true;
    default:
      return false;
  }
}

AxRolle axRolle(const RollenLage& lage) {
  switch (lage.rolle) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return {"AXButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return {"AXButton", "AXToggle"};
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXMenuButton", ""};
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_COMBO_BOX:
      return {lage.hatTextKind ? "AXComboBox" : "AXPopUpButton", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_MENU:
      // A menu in a menu bar is the bar's item; a menu inside a menu is a submenu's item;
      // any other menu (a combo box's list) is the menu itself.
      if (lage.elternRolle == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", ""};
      if (lage.elternRolle == ATSPI_ROLE_MENU) return {"AXMenuItem", ""};
      return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_ENTRY:
      return {"AXTextField", ""};
    case ATSPI_ROLE_TEXT:
      return {lage.mehrzeilig ? "AXTextArea" : "AXTextField", ""};
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
      return {"AXTextArea", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXTab", ""};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL:
      return {"AXCell", ""};
    case ATSPI_ROLE_SLIDER:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      // A dialog on its own is a window; one embedded in another window is a group.
      if (lage.elternRolle == ATSPI_ROLE_APPLICATION) return {"AXWindow", "AXDialog"};
      return {"AXGroup", "AXDialog"};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
      return {"AXImage", ""};
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXTable", ""};
    case ATSPI_ROLE_TREE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return {"AXList", ""};
    case ATSPI_ROLE_SCROLL_PANE:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_SEPARATOR:
      return {"AXSplitter", ""};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXGroup", ""};
    default:
      return {"AXUnknown", ""};
  }
}

bool istUmschalter(AtspiRole r) {
  return r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_RADIO_BUTTON ||
         r == ATSPI_ROLE_TOGGLE_BUTTON || r == ATSPI_ROLE_CHECK_MENU_ITEM ||
         r == ATSPI_ROLE_RADIO_MENU_ITEM;
}

}  // namespace auge::atspi
