#include "auge/plattform/atspi/vorrat.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "auge/plattform/atspi/rollen.h"
#include "auge/plattform/atspi/sammelruf.h"
#include "auge/plattform/atspi/vorrat_draht.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;
using namespace draht;

namespace {

constexpr int tiefenGrenze = 25;
// More objects than a walk of 400 entries in 0.8 seconds can reach are not read ahead.
constexpr std::size_t hoechstVoraus = 6000;
// Listed controls read ahead: the entry limit, and some with no size that are not listed.
constexpr std::size_t hoechstKandidaten = 480;
// Tables with more children than this are read live, one child at a time.
constexpr int verwalteteGrenze = 500;

// The roles whose AXValue the walk reads (field values, names of cells and menu items) and
// the roles it lists (whose label it reads when they have no name).
constexpr std::array<std::string_view, 6> wertRollen = {
    "AXTextField", "AXComboBox", "AXTextArea", "AXCell", "AXMenuItem", "AXMenuBarItem"};
constexpr std::array<std::string_view, 17> listenRollen = {
    "AXButton",   "AXDisclosureTriangle", "AXCheckBox", "AXRadioButton", "AXPopUpButton",
    "AXMenuButton", "AXMenuItem",         "AXMenuBarItem", "AXTextField", "AXComboBox",
    "AXTextArea", "AXLink",               "AXTab",      "AXRow",         "AXCell",
    "AXSlider",   "AXIncrementor"};

template <std::size_t N>
bool enthaelt(const std::array<std::string_view, N>& liste, std::string_view wort) {
  return std::find(liste.begin(), liste.end(), wort) != liste.end();
}

// The AX role and subrole of an entry as Zugang derives them; none when the cache lacks
// what they depend on.
std::optional<AxRolle> axRolleVon(const Vorrat& v, const VorratEintrag& e) {
  RollenLage lage{.rolle = e.rolle};
  if (brauchtEltern(e.rolle)) {
    const VorratEintrag* eltern = v.finde(e.eltern);
    if (eltern == nullptr) return std::nullopt;
    lage.elternRolle = eltern->rolle;
  }
  if (e.rolle == ATSPI_ROLE_TEXT) lage.mehrzeilig = v.hat(e, ATSPI_STATE_MULTI_LINE);
  if (brauchtKinder(e.rolle)) {
    auto kind = v.textKind(e);
    if (!kind) return std::nullopt;
    lage.hatTextKind = !kind->empty();
  }
  return axRolle(lage);
}

std::optional<WertQuelle> wertQuelle(const Vorrat& v, const std::string& pfad) {
  const VorratEintrag* e = v.finde(pfad);
  if (e == nullptr || e->rolle == ATSPI_ROLE_PASSWORD_TEXT || istUmschalter(e->rolle)) {
    return std::nullopt;
  }
  if (e->rolle == ATSPI_ROLE_COMBO_BOX) {
    auto kind = v.textKind(*e);
    if (!kind || kind->empty()) return std::nullopt;
    const VorratEintrag* k = v.finde(*kind);
    if (k == nullptr || !k->textSchnittstelle) return std::nullopt;
    return WertQuelle{*kind, false};
  }
  if (e->wertSchnittstelle && !istTextRolle(e->rolle)) return WertQuelle{pfad, true};
  if (e->textSchnittstelle) return WertQuelle{pfad, false};
  return std::nullopt;
}
}  // namespace

const VorratEintrag* Vorrat::finde(const std::string& pfad) const {
  auto it = eintraege.find(pfad);
  return it == eintraege.end() ? nullptr : &it->second;
}

std::optional<std::vector<int>> Vorrat::indexPfad(const std::string& pfad) const {
  std::vector<int> indizes;
  std::string aktuell = pfad;
  while (aktuell != wurzelPfad) {
    const VorratEintrag* e = finde(aktuell);
    if (e == nullptr || e->eltern.empty() || e->index < 0 || indizes.size() > 64) {
      return std::nullopt;
    }
    indizes.push_back(e->index);
    aktuell = e->eltern;
  }
  std::reverse(indizes.begin(), indizes.end());
  return indizes;
}

std::optional<std::string> Vorrat::textKind(const VorratEintrag& e) const {
  for (std::size_t i = 0; i < std::min<std::size_t>(e.kinder.size(), 8); ++i) {
    const VorratEintrag* k = finde(e.kinder[i]);
    if (k == nullptr) return std::nullopt;
    if (k->rolle == ATSPI_ROLE_TEXT || k->rolle == ATSPI_ROLE_ENTRY) return e.kinder[i];
  }
  return std::string();
}

std::optional<std::vector<std::string>> Vorrat::sichtbareKinder(const VorratEintrag& e) const {
  if (!e.kinderVollstaendig) return std::nullopt;
  std::string vertreten;
  if (e.rolle == ATSPI_ROLE_COMBO_BOX) {
    auto kind = textKind(e);
    if (!kind) return std::nullopt;
    vertreten = *kind;
  }
  std::vector<std::string> liste;
  for (const std::string& k : e.kinder) {
    if (!vertreten.empty() && k == vertreten) continue;
    const VorratEintrag* kind = finde(k);
    if (kind == nullptr) return std::nullopt;
    if (!hat(*kind, ATSPI_STATE_SHOWING) && e.rolle != ATSPI_ROLE_APPLICATION) continue;
    liste.push_back(k);
  }
  return liste;
}

std::shared_ptr<Vorrat> fuelleVorrat(sd_bus* leitung, const std::string& busName,
                                     const std::string& fensterPfad, int zeitMs, double frist) {
  if (leitung == nullptr || busName.empty()) return nullptr;
  auto v = std::make_shared<Vorrat>();
  v->bus = busName;
  v->wurzelPfad = fensterPfad;

  if (!liesCache(*v, leitung, zeitMs, frist)) return v->zeitUeberschritten ? v : nullptr;
  if (v->finde(fensterPfad) == nullptr) return nullptr;

  // The objects a walk from the window reaches, in rounds: each round asks at once for the
  // children of every object below the window whose children are not read yet, found over
  // the lists read so far and, below objects not read yet, over the cache's parent links
  // (which foretell most of the tree, so that the first round reads nearly all of it); then
  // for the objects the cache does not know.
  std::unordered_map<std::string, std::vector<std::string>> vorhergesagt;
  for (const auto& [pfad, e] : v->eintraege) {
    if (!e.eltern.empty()) vorhergesagt[e.eltern].push_back(pfad);
  }
  std::unordered_set<std::string> gelesen;
  for (int runde = 0; runde <= tiefenGrenze; ++runde) {
    std::vector<std::string> fragen;
    std::vector<std::string> verwaltet;
    std::vector<std::pair<std::string, int>> schlange{{fensterPfad, 0}};
    std::unordered_set<std::string> besucht{fensterPfad};
    for (std::size_t i = 0; i < schlange.size() && i < hoechstVoraus; ++i) {
      const auto [pfad, tiefe] = schlange[i];
      const VorratEintrag* e = v->finde(pfad);
      const bool offen = !gelesen.contains(pfad);
      if (offen && v->hat(*e, ATSPI_STATE_MANAGES_DESCENDANTS)) {
        verwaltet.push_back(pfad);
      } else if (offen && e->kinderZahl > 0) {
        fragen.push_back(pfad);
      }
      if (tiefe + 1 >= tiefenGrenze) continue;
      const auto vorher = vorhergesagt.find(pfad);
      const std::vector<std::string>* kinder =
          !offen ? &e->kinder : vorher != vorhergesagt.end() ? &vorher->second : nullptr;
      if (kinder == nullptr) continue;
      for (const std::string& k : *kinder) {
        const VorratEintrag* kind = v->finde(k);
        if (kind == nullptr || besucht.contains(k)) continue;
        if (v->hat(*kind, ATSPI_STATE_SHOWING) || e->rolle == ATSPI_ROLE_APPLICATION) {
          besucht.insert(k);
          schlange.emplace_back(k, tiefe + 1);
        }
      }
    }
    if (fragen.empty() && verwaltet.empty()) break;
    gelesen.insert(fragen.begin(), fragen.end());
    gelesen.insert(verwaltet.begin(), verwaltet.end());
    auto unbekannt = liesKinder(*v, leitung, fragen, zeitMs, frist);
    if (v->zeitUeberschritten) return v;
    if (!verwaltet.empty()) {
      auto dazu = liesVerwalteteKinder(*v, leitung, verwaltet, verwalteteGrenze, zeitMs, frist);
      if (v->zeitUeberschritten) return v;
      unbekannt.insert(unbekannt.end(), dazu.begin(), dazu.end());
    }
    liesNeue(*v, leitung, unbekannt, zeitMs, frist);
    if (v->zeitUeberschritten) return v;
  }

  // The same objects in walk order.
  std::vector<std::string> erreicht;
  std::vector<std::pair<std::string, int>> stapel{{fensterPfad, 0}};
  while (!stapel.empty() && erreicht.size() < hoechstVoraus) {
    auto [pfad, tiefe] = stapel.back();
    stapel.pop_back();
    erreicht.push_back(pfad);
    if (tiefe >= tiefenGrenze) continue;
    auto kinder = v->sichtbareKinder(*v->finde(pfad));
    if (!kinder) continue;
    for (auto it = kinder->rbegin(); it != kinder->rend(); ++it) {
      stapel.emplace_back(*it, tiefe + 1);
    }
  }

  // First round: extents, the first reads of values, the label relations of unnamed controls.
  std::vector<WertQuelle> werte;
  std::vector<Ruf> rufe;
  // Only the controls the walk lists need their extents (each costs the program a query of
  // its window's place on screen); a walk lists at most 400 of them.
  std::size_t kandidaten = 0;
  for (const std::string& pfad : erreicht) {
    VorratEintrag* e = &v->eintraege[pfad];
    auto ax = axRolleVon(*v, *e);
    if (!ax) continue;
    bool gelistet = enthaelt(listenRollen, ax->rolle) || ax->subrolle == "AXTabButton";
    if (!gelistet) continue;
    if (++kandidaten > hoechstKandidaten) break;
    if (e->komponente) lageRuf(*v, pfad, rufe);
    if (enthaelt(wertRollen, ax->rolle)) {
      if (auto q = wertQuelle(*v, pfad)) {
        werte.push_back(*q);
        wertRuf(*v, *q, rufe);
      }
    }
    if (e->name.empty()) etikettRuf(*v, pfad, rufe);
  }
  rufeAlle(leitung, busName, rufe, zeitMs, frist, v->zeitUeberschritten);
  if (v->zeitUeberschritten) return v;

  // Second round: the texts whose length is known, and the first reads of the labels' values.
  rufe.clear();
  std::vector<WertQuelle> etiketten;
  for (const WertQuelle& q : werte) textRuf(*v, q, rufe);
  for (const std::string& pfad : erreicht) {
    const VorratEintrag* e = v->finde(pfad);
    if (!e->etikett || !*e->etikett || (*e->etikett)->empty()) continue;
    if (auto q = wertQuelle(*v, **e->etikett)) {
      etiketten.push_back(*q);
      wertRuf(*v, *q, rufe);
    }
  }
  rufeAlle(leitung, busName, rufe, zeitMs, frist, v->zeitUeberschritten);
  if (v->zeitUeberschritten) return v;

  rufe.clear();
  for (const WertQuelle& q : etiketten) textRuf(*v, q, rufe);
  rufeAlle(leitung, busName, rufe, zeitMs, frist, v->zeitUeberschritten);
  return v;
}

}  // namespace auge::atspi
