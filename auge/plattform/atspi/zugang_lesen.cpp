// Attribute reads of Zugang: AT-SPI properties under the names the core asks for.
#include <climits>

#include "auge/plattform/atspi/rollen.h"
#include "auge/plattform/atspi/zugang.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;

namespace {

// How much of a text is read: the core keeps at most 80 UTF-16 code units of any text.
constexpr int hoechstZeichen = 400;
constexpr int hoechstKinder = 4000;
// Extents read a moment ago are still good for the size read that follows the position.
constexpr double lageFrisch = 0.05;
// States read a moment ago are still good for the next reads of the same element.
constexpr double zustaendeFrisch = 0.25;

int codeFuer(const GFehler& f) {
  if (f.zeitUeberschritten()) return axNichtAbschliessbar;
  std::string text = klein(f.text());
  if (text.find("unknown") != std::string::npos || text.find("no longer exists") != std::string::npos ||
      text.find("defunct") != std::string::npos) {
    return axUngueltigesElement;
  }
  return axFehler;
}

std::expected<std::string, int> gtext(char* roh, const GFehler& f) {
  GText halter(roh);
  if (f) return std::unexpected(codeFuer(f));
  return std::string(roh != nullptr ? roh : "");
}

// The entry inside an editable combo box, which stands for the box's text.
GRef<AtspiAccessible> textKind(AtspiAccessible* o) {
  GFehler f;
  int n = atspi_accessible_get_child_count(o, f.aus());
  for (int i = 0; !f && i < std::min(n, 8); ++i) {
    GFehler kf;
    GRef<AtspiAccessible> kind(atspi_accessible_get_child_at_index(o, i, kf.aus()));
    if (!kind) continue;
    GFehler rf;
    AtspiRole r = atspi_accessible_get_role(kind.get(), rf.aus());
    if (!rf && (r == ATSPI_ROLE_TEXT || r == ATSPI_ROLE_ENTRY)) return kind;
  }
  return {};
}

std::expected<std::string, int> textVon(AtspiAccessible* o) {
  GRef<AtspiText> text(atspi_accessible_get_text_iface(o));
  if (!text) return std::unexpected(axAttributUnbekannt);
  GFehler f;
  int n = atspi_text_get_character_count(text.get(), f.aus());
  if (f) return std::unexpected(codeFuer(f));
  if (n <= 0) return std::string();
  GFehler tf;
  return gtext(atspi_text_get_text(text.get(), 0, std::min(n, hoechstZeichen), tf.aus()), tf);
}

}  // namespace

std::expected<AttributWert, int> Zugang::attribut(AtspiElement& e, std::string_view name) {
  if (e.vorrat) {
    if (!verbunden_ || haengt(e.vorrat->bus)) return std::unexpected(axNichtAbschliessbar);
    if (e.vorrat->gueltig) {
      if (auto wert = ausVorrat(e, name)) return std::move(*wert);
    }
    if (!aufloesen(e)) {
      return std::unexpected(haengt(e.vorrat->bus) ? axNichtAbschliessbar : axUngueltigesElement);
    }
  }
  if (e.objekt() == nullptr) return std::unexpected(axUngueltigesElement);
  if (!vorRuf(e)) return std::unexpected(axNichtAbschliessbar);
  return lies(e, name);
}

std::expected<AtspiRole, int> Zugang::rolleVon(AtspiElement& e) {
  if (e.rolle) return *e.rolle;
  GFehler f;
  AtspiRole rolle = atspi_accessible_get_role(e.objekt(), f.aus());
  nachRuf(e.objekt(), f);
  if (f) return std::unexpected(codeFuer(f));
  e.rolle = rolle;
  return rolle;
}

bool Zugang::hatZustand(AtspiElement& e, AtspiStateType zustand) {
  if (!e.zustaende || jetzt() - e.zustaendeVon > zustaendeFrisch) {
    e.zustaende = GRef<AtspiStateSet>(atspi_accessible_get_state_set(e.objekt()));
    e.zustaendeVon = jetzt();
  }
  return e.zustaende && atspi_state_set_contains(e.zustaende.get(), zustand);
}

std::expected<AttributWert, int> Zugang::lies(AtspiElement& e, std::string_view name) {
  AtspiAccessible* o = e.objekt();

  if (name == "AXTitle" || name == "AXDescription") {
    GFehler f;
    char* roh = name == "AXTitle" ? atspi_accessible_get_name(o, f.aus())
                                  : atspi_accessible_get_description(o, f.aus());
    nachRuf(o, f);
    auto t = gtext(roh, f);
    if (!t) return std::unexpected(t.error());
    return *t;
  }
  if (name == "AXPosition" || name == "AXSize") {
    auto r = ausdehnung(e);
    if (!r) return std::unexpected(r.error());
    if (name == "AXPosition") return Punkt{r->x, r->y};
    return Groesse{r->breite, r->hoehe};
  }
  if (name == "AXEnabled") {
    return hatZustand(e, ATSPI_STATE_SENSITIVE) || hatZustand(e, ATSPI_STATE_ENABLED);
  }
  if (name == "AXFocused") return hatZustand(e, ATSPI_STATE_FOCUSED);
  if (name == "AXChildren" || name == "AXWindows") {
    auto k = kinder(e, name == "AXWindows");
    if (!k) return std::unexpected(k.error());
    return std::move(*k);
  }

  auto rolleOderFehler = rolleVon(e);
  if (!rolleOderFehler) return std::unexpected(rolleOderFehler.error());
  AtspiRole rolle = *rolleOderFehler;

  if (name == "AXRole" || name == "AXSubrole") {
    RollenLage lage{.rolle = rolle};
    if (brauchtEltern(rolle)) {
      GFehler f;
      GRef<AtspiAccessible> eltern(atspi_accessible_get_parent(o, f.aus()));
      if (eltern) {
        GFehler ef;
        lage.elternRolle = atspi_accessible_get_role(eltern.get(), ef.aus());
      }
    }
    if (rolle == ATSPI_ROLE_TEXT) lage.mehrzeilig = hatZustand(e, ATSPI_STATE_MULTI_LINE);
    if (brauchtKinder(rolle)) lage.hatTextKind = static_cast<bool>(textKind(o));
    AxRolle ax = axRolle(lage);
    std::string_view wert = name == "AXRole" ? ax.rolle : ax.subrolle;
    if (wert.empty()) return std::unexpected(axKeinWert);
    return std::string(wert);
  }
  if (name == "AXValue") {
    // A password field's text is never read, whatever asks for it.
    if (rolle == ATSPI_ROLE_PASSWORD_TEXT) return std::unexpected(axAttributUnbekannt);
    if (istUmschalter(rolle)) {
      bool an = hatZustand(e, ATSPI_STATE_CHECKED) || hatZustand(e, ATSPI_STATE_PRESSED);
      return an ? 1.0 : 0.0;
    }
    if (rolle == ATSPI_ROLE_COMBO_BOX) {
      if (auto kind = textKind(o)) {
        auto t = textVon(kind.get());
        if (!t) return std::unexpected(t.error());
        return *t;
      }
      GFehler f;
      auto t = gtext(atspi_accessible_get_name(o, f.aus()), f);  // the chosen entry
      if (!t) return std::unexpected(t.error());
      return *t;
    }
    if (GRef<AtspiValue> wert(atspi_accessible_get_value_iface(o)); wert && !istTextRolle(rolle)) {
      GFehler f;
      double v = atspi_value_get_current_value(wert.get(), f.aus());
      nachRuf(o, f);
      if (f) return std::unexpected(codeFuer(f));
      return v;
    }
    auto t = textVon(o);
    if (!t) return std::unexpected(t.error());
    return *t;
  }
  if (name == "AXFocusedWindow") {
    auto fenster = kinder(e, true);
    if (!fenster) return std::unexpected(fenster.error());
    for (auto& f : *fenster) {
      if (hatZustand(static_cast<AtspiElement&>(*f), ATSPI_STATE_ACTIVE)) return f;
    }
    return std::unexpected(axKeinWert);
  }
  if (name == "AXFocusedUIElement") {
    if (rolle != ATSPI_ROLE_APPLICATION) {
      auto f = fokusIn(e);
      if (!f) return std::unexpected(f.error());
      return *f;
    }
    auto fenster = lies(e, "AXFocusedWindow");
    if (!fenster) return std::unexpected(fenster.error());
    auto f = fokusIn(static_cast<AtspiElement&>(*std::get<ElementRef>(*fenster)));
    if (!f) return std::unexpected(f.error());
    return *f;
  }
  if (name == "AXTitleUIElement") {
    GFehler f;
    GFeld relationen(atspi_accessible_get_relation_set(o, f.aus()));
    nachRuf(o, f);
    if (f) return std::unexpected(codeFuer(f));
    ElementRef ziel;
    for (guint i = 0; relationen && i < relationen->len; ++i) {
      GRef<AtspiRelation> rel(g_array_index(relationen.get(), AtspiRelation*, i));
      if (!ziel && atspi_relation_get_relation_type(rel.get()) == ATSPI_RELATION_LABELLED_BY &&
          atspi_relation_get_n_targets(rel.get()) > 0) {
        if (AtspiAccessible* t = atspi_relation_get_target(rel.get(), 0)) {
          ziel = neu(GRef<AtspiAccessible>(t));
        }
      }
    }
    if (!ziel) return std::unexpected(axKeinWert);
    return ziel;
  }
  if (name == "AXParent") {
    GFehler f;
    AtspiAccessible* eltern = atspi_accessible_get_parent(o, f.aus());
    if (eltern == nullptr) return std::unexpected(f ? codeFuer(f) : axKeinWert);
    return neu(GRef<AtspiAccessible>(eltern));
  }
  return std::unexpected(axAttributUnbekannt);
}

std::expected<Rechteck, int> Zugang::ausdehnung(AtspiElement& e) {
  AtspiAccessible* o = e.objekt();
  if (lageVon_.get() == o && jetzt() - lageZeit_ < lageFrisch) return lage_;
  auto r = roheAusdehnung(o);
  if (!r) return r;
  auto versatz = versatzFuer(o);
  if (!versatz) return std::unexpected(axKeinWert);
  lage_ = Rechteck{r->x + versatz->x, r->y + versatz->y, r->breite, r->hoehe};
  lageVon_ = GRef<AtspiAccessible>::teile(o);
  lageZeit_ = jetzt();
  return lage_;
}

std::expected<Rechteck, int> Zugang::roheAusdehnung(AtspiAccessible* o) {
  GRef<AtspiComponent> komponente(atspi_accessible_get_component_iface(o));
  if (!komponente) return std::unexpected(axAttributUnbekannt);
  GFehler f;
  std::unique_ptr<AtspiRect, GFreiLoeschen> r(
      atspi_component_get_extents(komponente.get(), ATSPI_COORD_TYPE_SCREEN, f.aus()));
  nachRuf(o, f);
  if (f || !r) return std::unexpected(f ? codeFuer(f) : axKeinWert);
  // Toolkits report INT_MIN for elements that have no place on screen; libatspi reports -1
  // sizes when the program has gone.
  if (r->x == INT_MIN || r->y == INT_MIN || r->width < 0 || r->height < 0) {
    return std::unexpected(axKeinWert);
  }
  return Rechteck{static_cast<double>(r->x), static_cast<double>(r->y),
                  static_cast<double>(r->width), static_cast<double>(r->height)};
}

std::optional<Punkt> Zugang::versatzFuer(AtspiAccessible* o) {
  if (!versatz_) return Punkt{};
  // The top-level window is the ancestor whose parent is the application. Parents come from
  // libatspi's cache for programs that have one; a chain longer than any real tree is broken.
  GRef<AtspiAccessible> oben = GRef<AtspiAccessible>::teile(o);
  for (int tiefe = 0; tiefe < 256; ++tiefe) {
    GFehler f;
    GRef<AtspiAccessible> eltern(atspi_accessible_get_parent(oben.get(), f.aus()));
    if (f || !eltern) return std::nullopt;
    GFehler rf;
    AtspiRole rolle = atspi_accessible_get_role(eltern.get(), rf.aus());
    if (rf) return std::nullopt;
    if (rolle == ATSPI_ROLE_APPLICATION) {
      FensterAngabe angabe;
      auto lage = roheAusdehnung(oben.get());
      if (!lage) return std::nullopt;
      angabe.lage = *lage;
      GFehler nf;
      GText titel(atspi_accessible_get_name(oben.get(), nf.aus()));
      if (titel) angabe.titel = titel.get();
      angabe.pid = pidVon(eltern.get()).value_or(0);
      return versatz_(angabe);
    }
    if (rolle == ATSPI_ROLE_DESKTOP_FRAME) return std::nullopt;
    oben = std::move(eltern);
  }
  return std::nullopt;
}

std::expected<Elemente, int> Zugang::kinder(AtspiElement& e, bool nurFenster) {
  AtspiAccessible* o = e.objekt();
  GFehler f;
  int anzahl = atspi_accessible_get_child_count(o, f.aus());
  nachRuf(o, f);
  if (f) return std::unexpected(codeFuer(f));
  AtspiRole rolle = rolleVon(e).value_or(ATSPI_ROLE_INVALID);
  // An editable combo box stands for its entry (its value is the entry's text).
  GRef<AtspiAccessible> vertreten;
  if (rolle == ATSPI_ROLE_COMBO_BOX) vertreten = textKind(o);

  Elemente liste;
  Elemente inaktiv;  // windows that are not active come after the active one
  for (int i = 0; i < std::min(anzahl, hoechstKinder); ++i) {
    if (haengt(o)) break;
    GFehler kf;
    GRef<AtspiAccessible> roh(atspi_accessible_get_child_at_index(o, i, kf.aus()));
    nachRuf(o, kf);
    if (!roh || roh.get() == vertreten.get()) continue;
    auto kind = std::make_shared<AtspiElement>(std::move(roh), false);
    bool zeigt = hatZustand(*kind, ATSPI_STATE_SHOWING);
    // Only what is on screen: hidden pages, closed menus and popovers are left out.
    if (!zeigt && rolle != ATSPI_ROLE_APPLICATION) continue;
    if (nurFenster) {
      auto r = rolleVon(*kind);
      if (!r || !istFensterRolle(*r)) continue;
      bool aktiv = hatZustand(*kind, ATSPI_STATE_ACTIVE);
      if (!aktiv && !zeigt && !hatZustand(*kind, ATSPI_STATE_VISIBLE)) continue;
      (aktiv ? liste : inaktiv).push_back(std::move(kind));
      continue;
    }
    liste.push_back(std::move(kind));
  }
  liste.insert(liste.end(), inaktiv.begin(), inaktiv.end());
  return liste;
}

std::expected<ElementRef, int> Zugang::fokusIn(AtspiElement& fenster) {
  AtspiAccessible* o = fenster.objekt();
  GRef<AtspiCollection> sammlung(atspi_accessible_get_collection_iface(o));
  if (!sammlung) return std::unexpected(axAttributUnbekannt);
  GRef<AtspiStateSet> zustaende(atspi_state_set_new(nullptr));
  atspi_state_set_add(zustaende.get(), ATSPI_STATE_FOCUSED);
  GRef<AtspiMatchRule> regel(atspi_match_rule_new(
      zustaende.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  GFehler f;
  GFeld treffer(atspi_collection_get_matches(sammlung.get(), regel.get(),
                                             ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                             f.aus()));
  nachRuf(o, f);
  if (f) return std::unexpected(codeFuer(f));
  ElementRef gefunden;
  for (guint i = 0; treffer && i < treffer->len; ++i) {
    AtspiAccessible* t = g_array_index(treffer.get(), AtspiAccessible*, i);
    if (!gefunden && t != nullptr) {
      gefunden = neu(GRef<AtspiAccessible>(t));
    } else if (t != nullptr) {
      g_object_unref(t);
    }
  }
  if (!gefunden) return std::unexpected(axKeinWert);
  return gefunden;
}

}  // namespace auge::atspi
