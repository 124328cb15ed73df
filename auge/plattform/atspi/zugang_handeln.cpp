// Writes and actions of Zugang: focus, text values, presses, picks and scrolling.
// A password field's text is never written here, and nothing inside a password field (the
// toolkit's "show the password" icons) is ever pressed.
#include <array>

#include "auge/plattform/atspi/zugang.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;

namespace {

int ergebnis(gboolean ok, const GFehler& f) {
  if (f) return f.zeitUeberschritten() ? axNichtAbschliessbar : axFehler;
  return ok ? axErfolg : axFehler;
}

AtspiRole rolleDes(AtspiAccessible* o) {
  GFehler f;
  AtspiRole r = atspi_accessible_get_role(o, f.aus());
  return f ? ATSPI_ROLE_INVALID : r;
}

// The element is a password field or lies inside one (within a few levels).
bool imPasswortFeld(AtspiAccessible* o) {
  GRef<AtspiAccessible> aktuell = GRef<AtspiAccessible>::teile(o);
  for (int tiefe = 0; tiefe < 4 && aktuell; ++tiefe) {
    AtspiRole r = rolleDes(aktuell.get());
    if (r == ATSPI_ROLE_PASSWORD_TEXT) return true;
    if (r == ATSPI_ROLE_APPLICATION || r == ATSPI_ROLE_INVALID) return false;
    GFehler f;
    aktuell = GRef<AtspiAccessible>(atspi_accessible_get_parent(aktuell.get(), f.aus()));
  }
  return false;
}

// The entry that holds the text of the element: an editable combo box's entry, else itself.
GRef<AtspiAccessible> textTraeger(AtspiAccessible* o) {
  if (rolleDes(o) == ATSPI_ROLE_COMBO_BOX) {
    GFehler f;
    int n = atspi_accessible_get_child_count(o, f.aus());
    for (int i = 0; !f && i < std::min(n, 8); ++i) {
      GFehler kf;
      GRef<AtspiAccessible> kind(atspi_accessible_get_child_at_index(o, i, kf.aus()));
      AtspiRole r = kind ? rolleDes(kind.get()) : ATSPI_ROLE_INVALID;
      if (r == ATSPI_ROLE_TEXT || r == ATSPI_ROLE_ENTRY) return kind;
    }
  }
  return GRef<AtspiAccessible>::teile(o);
}

// Index of the first action whose name is one of `namen`, in the order of `namen`; -1 if none.
template <std::size_t N>
int aktionIndex(AtspiAction* aktion, const std::array<const char*, N>& namen, GFehler& fehler) {
  int anzahl = atspi_action_get_n_actions(aktion, fehler.aus());
  if (fehler) return -1;
  std::vector<std::string> vorhanden;
  for (int i = 0; i < std::min(anzahl, 32); ++i) {
    GFehler f;
    GText name(atspi_action_get_action_name(aktion, i, f.aus()));
    vorhanden.push_back(name ? klein(name.get()) : std::string());
  }
  for (const char* gesucht : namen) {
    for (std::size_t i = 0; i < vorhanden.size(); ++i) {
      if (vorhanden[i] == gesucht) return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

bool Zugang::istSetzbar(const AtspiElement& e, std::string_view name) {
  if (!aufloesen(e) || !vorRuf(e)) return false;
  if (name == "AXFocused") return Zustaende(e.objekt()).hat(ATSPI_STATE_FOCUSABLE);
  if (name != "AXValue") return false;
  if (imPasswortFeld(e.objekt())) return false;
  GRef<AtspiAccessible> traeger = textTraeger(e.objekt());
  GRef<AtspiEditableText> text(atspi_accessible_get_editable_text_iface(traeger.get()));
  return text && Zustaende(traeger.get()).hat(ATSPI_STATE_EDITABLE);
}

int Zugang::setze(const AtspiElement& e, std::string_view name, const AttributWert& wert) {
  if (!aufloesen(e)) {
    return e.vorrat && haengt(e.vorrat->bus) ? axNichtAbschliessbar : axUngueltigesElement;
  }
  if (!vorRuf(e)) return axNichtAbschliessbar;
  AtspiAccessible* o = e.objekt();
  if (name == "AXFocused") {
    const bool* an = std::get_if<bool>(&wert);
    if (an == nullptr || !*an) return axFehler;  // focus can be given, not taken away
    GRef<AtspiAccessible> traeger = textTraeger(o);  // an editable combo box: its entry
    GRef<AtspiComponent> komponente(atspi_accessible_get_component_iface(traeger.get()));
    if (!komponente) return axAttributUnbekannt;
    GFehler f;
    gboolean ok = atspi_component_grab_focus(komponente.get(), f.aus());
    nachRuf(o, f);
    return ergebnis(ok, f);
  }
  if (name == "AXValue") {
    const std::string* text = std::get_if<std::string>(&wert);
    if (text == nullptr) return axFehler;
    if (imPasswortFeld(o)) return axFehler;
    GRef<AtspiAccessible> traeger = textTraeger(o);
    GRef<AtspiEditableText> editierbar(atspi_accessible_get_editable_text_iface(traeger.get()));
    if (!editierbar) return axAttributUnbekannt;
    GFehler f;
    gboolean ok = atspi_editable_text_set_text_contents(editierbar.get(), text->c_str(), f.aus());
    nachRuf(o, f);
    return ergebnis(ok, f);
  }
  return axAttributUnbekannt;
}

int Zugang::fuehreAus(const AtspiElement& e, std::string_view aktion) {
  if (!aufloesen(e)) {
    return e.vorrat && haengt(e.vorrat->bus) ? axNichtAbschliessbar : axUngueltigesElement;
  }
  if (!vorRuf(e)) return axNichtAbschliessbar;
  AtspiAccessible* o = e.objekt();

  if (aktion == "AXScrollToVisible") {
    GRef<AtspiComponent> komponente(atspi_accessible_get_component_iface(o));
    if (!komponente) return axAktionUnbekannt;
    GFehler f;
    gboolean ok = atspi_component_scroll_to(komponente.get(), ATSPI_SCROLL_ANYWHERE, f.aus());
    nachRuf(o, f);
    return ergebnis(ok, f);
  }
  if (aktion != "AXPress" && aktion != "AXPick") return axAktionUnbekannt;
  // Pressing anything in a password field could reveal it (a "peek" icon) or act on it.
  if (rolleDes(o) != ATSPI_ROLE_PASSWORD_TEXT && imPasswortFeld(o)) return axAktionUnbekannt;

  GRef<AtspiAction> aktionen(atspi_accessible_get_action_iface(o));
  if (aktionen) {
    static constexpr std::array<const char*, 5> drueck{"click", "press", "activate", "toggle",
                                                       "jump"};
    static constexpr std::array<const char*, 3> waehl{"select", "pick", "click"};
    GFehler f;
    int index = aktion == "AXPress" ? aktionIndex(aktionen.get(), drueck, f)
                                    : aktionIndex(aktionen.get(), waehl, f);
    nachRuf(o, f);
    if (f) return ergebnis(FALSE, f);
    if (index >= 0) {
      if (rolleDes(o) == ATSPI_ROLE_PASSWORD_TEXT && aktion == "AXPick") return axAktionUnbekannt;
      GFehler af;
      gboolean ok = atspi_action_do_action(aktionen.get(), index, af.aus());
      nachRuf(o, af);
      // The toolkit acted but did not say so in time: the press may have happened.
      if (af && af.zeitUeberschritten()) return axNichtAbschliessbar;
      return ergebnis(ok, af);
    }
  }
  if (aktion == "AXPick") {
    // A row or list item without actions is picked by selecting it in its parent.
    GFehler pf;
    GRef<AtspiAccessible> eltern(atspi_accessible_get_parent(o, pf.aus()));
    GRef<AtspiSelection> auswahl(eltern ? atspi_accessible_get_selection_iface(eltern.get())
                                        : nullptr);
    if (auswahl) {
      GFehler f;
      int index = atspi_accessible_get_index_in_parent(o, f.aus());
      if (f || index < 0) return ergebnis(FALSE, f);
      GFehler sf;
      gboolean ok = atspi_selection_select_child(auswahl.get(), index, sf.aus());
      nachRuf(o, sf);
      return ergebnis(ok, sf);
    }
  }
  return axAktionUnbekannt;
}

}  // namespace auge::atspi
