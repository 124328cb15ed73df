// Reads of Zugang answered from a walk's read-ahead stock: the same values as the live reads
// in zugang_lesen.cpp, taken from the cache and the concurrent reads instead of one call each.
// Whatever the stock does not hold is left to the live reads (an empty optional).
#include "auge/plattform/atspi/rollen.h"
#include "auge/plattform/atspi/zugang.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

namespace {

using Antwort = std::optional<std::expected<AttributWert, int>>;

// The accessible text of an object, as read ahead.
Antwort textAus(const VorratEintrag& e) {
  if (!e.textSchnittstelle) return std::unexpected(axAttributUnbekannt);
  if (!e.zeichenZahl) return std::nullopt;
  if (!*e.zeichenZahl) return std::unexpected(e.zeichenZahl->error());
  if (**e.zeichenZahl <= 0) return AttributWert(std::string());
  if (!e.text) return std::nullopt;
  if (!*e.text) return std::unexpected(e.text->error());
  return AttributWert(**e.text);
}

}  // namespace

ElementRef Zugang::vorratElement(const std::shared_ptr<Vorrat>& v, const std::string& pfad,
                                 std::vector<int> indexPfad) {
  auto e = std::make_shared<AtspiElement>(GRef<AtspiAccessible>(), false);
  e->vorrat = v;
  e->pfad = pfad;
  e->indexPfad = std::move(indexPfad);
  return e;
}

std::optional<std::expected<AttributWert, int>> Zugang::ausVorrat(AtspiElement& element,
                                                                   std::string_view name) {
  const Vorrat& v = *element.vorrat;
  const VorratEintrag* e = v.finde(element.pfad);
  if (e == nullptr) return std::nullopt;

  if (name == "AXTitle") return AttributWert(e->name);
  if (name == "AXDescription") return AttributWert(e->beschreibung);
  if (name == "AXPosition" || name == "AXSize") {
    if (!e->komponente) return std::unexpected(axAttributUnbekannt);
    if (!e->lage) return std::nullopt;
    if (!*e->lage) return std::unexpected(e->lage->error());
    if (!v.versatz) return std::unexpected(axKeinWert);
    const Rechteck& r = **e->lage;
    if (name == "AXPosition") return AttributWert(Punkt{r.x + v.versatz->x, r.y + v.versatz->y});
    return AttributWert(Groesse{r.breite, r.hoehe});
  }
  if (name == "AXEnabled") {
    return AttributWert(v.hat(*e, ATSPI_STATE_SENSITIVE) || v.hat(*e, ATSPI_STATE_ENABLED));
  }
  if (name == "AXFocused") return AttributWert(v.hat(*e, ATSPI_STATE_FOCUSED));
  if (name == "AXChildren") {
    auto kinder = v.sichtbareKinder(*e);
    if (!kinder) return std::nullopt;
    Elemente liste;
    for (const std::string& pfad : *kinder) {
      std::vector<int> indizes = element.indexPfad;
      indizes.push_back(v.finde(pfad)->index);
      liste.push_back(vorratElement(element.vorrat, pfad, std::move(indizes)));
    }
    return AttributWert(std::move(liste));
  }
  if (name == "AXRole" || name == "AXSubrole") {
    RollenLage lage{.rolle = e->rolle};
    if (brauchtEltern(e->rolle)) {
      const VorratEintrag* eltern = v.finde(e->eltern);
      if (eltern == nullptr) return std::nullopt;
      lage.elternRolle = eltern->rolle;
    }
    if (e->rolle == ATSPI_ROLE_TEXT) lage.mehrzeilig = v.hat(*e, ATSPI_STATE_MULTI_LINE);
    if (brauchtKinder(e->rolle)) {
      auto kind = v.textKind(*e);
      if (!kind) return std::nullopt;
      lage.hatTextKind = !kind->empty();
    }
    AxRolle ax = axRolle(lage);
    std::string_view wert = name == "AXRole" ? ax.rolle : ax.subrolle;
    if (wert.empty()) return std::unexpected(axKeinWert);
    return AttributWert(std::string(wert));
  }
  if (name == "AXValue") {
    // A password field's text is never read, whatever asks for it.
    if (e->rolle == ATSPI_ROLE_PASSWORD_TEXT) return std::unexpected(axAttributUnbekannt);
    if (istUmschalter(e->rolle)) {
      bool an = v.hat(*e, ATSPI_STATE_CHECKED) || v.hat(*e, ATSPI_STATE_PRESSED);
      return AttributWert(an ? 1.0 : 0.0);
    }
    if (e->rolle == ATSPI_ROLE_COMBO_BOX) {
      auto kind = v.textKind(*e);
      if (!kind) return std::nullopt;
      if (kind->empty()) return AttributWert(e->name);  // the chosen entry
      const VorratEintrag* k = v.finde(*kind);
      return k == nullptr ? Antwort() : textAus(*k);
    }
    if (e->wertSchnittstelle && !istTextRolle(e->rolle)) {
      if (!e->zahl) return std::nullopt;
      if (!*e->zahl) return std::unexpected(e->zahl->error());
      return AttributWert(**e->zahl);
    }
    return textAus(*e);
  }
  if (name == "AXTitleUIElement") {
    if (!e->etikett) return std::nullopt;
    if (!*e->etikett) return std::unexpected(e->etikett->error());
    if ((*e->etikett)->empty()) return std::unexpected(axKeinWert);
    const std::string& ziel = **e->etikett;
    auto indizes = v.indexPfad(ziel);
    if (!indizes) return std::nullopt;
    return AttributWert(vorratElement(element.vorrat, ziel, std::move(*indizes)));
  }
  return std::nullopt;
}

}  // namespace auge::atspi
