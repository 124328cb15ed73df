#include "auge/plattform/atspi/vorrat_draht.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi::draht {

using namespace intern;

namespace {

// Upper bounds of what one reply may make the stock hold: a broken or hostile program may
// report millions of children or a text of any length.
constexpr int kinderGrenze = 4000;
constexpr int zeichenGrenze = 400;

// The value of a property reply (a variant) when it holds the basic type `art`.
template <class T>
std::optional<T> variante(sd_bus_message* m, char art) {
  const char inhalt[2] = {art, '\0'};
  if (sd_bus_message_enter_container(m, 'v', inhalt) <= 0) return std::nullopt;
  T wert{};
  if (sd_bus_message_read_basic(m, art, &wert) <= 0) return std::nullopt;
  return wert;
}

std::optional<std::string> variantenText(sd_bus_message* m) {
  auto s = variante<const char*>(m, 's');
  if (!s) return std::nullopt;
  return std::string(*s);
}

// A state set: the first two words of an array of 32-bit words.
std::optional<std::uint64_t> zustaendeAus(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, 'a', "u") <= 0) return std::nullopt;
  std::uint64_t zustaende = 0;
  std::uint32_t wort = 0;
  for (int i = 0; sd_bus_message_read_basic(m, 'u', &wort) > 0; ++i) {
    if (i < 2) zustaende |= static_cast<std::uint64_t>(wort) << (32 * i);
  }
  if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
  return zustaende;
}

// The interfaces an object offers, as the flags the stock keeps.
bool schnittstellenAus(sd_bus_message* m, VorratEintrag& e) {
  if (sd_bus_message_enter_container(m, 'a', "s") <= 0) return false;
  const char* s = nullptr;
  while (sd_bus_message_read_basic(m, 's', &s) > 0) {
    std::string_view n(s);
    e.komponente |= n == "org.a11y.atspi.Component";
    e.textSchnittstelle |= n == "org.a11y.atspi.Text";
    e.wertSchnittstelle |= n == "org.a11y.atspi.Value";
  }
  return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

void wertRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe) {
  VorratEintrag* e = &v.eintraege[q.pfad];
  if (q.zahl) {
    if (e->zahl) return;
    rufe.push_back({q.pfad, "org.freedesktop.DBus.Properties", "Get",
                    eigenschaft("org.a11y.atspi.Value", "CurrentValue"), "v",
                    [e](sd_bus_message* m) { e->zahl = variante<double>(m, 'd').value_or(0.0); },
                    [e](int code) { e->zahl = std::unexpected(code); }});
    return;
  }
  if (e->zeichenZahl) return;
  rufe.push_back({q.pfad, "org.freedesktop.DBus.Properties", "Get",
                  eigenschaft("org.a11y.atspi.Text", "CharacterCount"), "v",
                  [e](sd_bus_message* m) {
                    const int n = variante<std::int32_t>(m, 'i').value_or(0);
                    e->zeichenZahl = n;
                    if (n <= 0) e->text = std::string();
                  },
                  [e](int code) { e->zeichenZahl = std::unexpected(code); }});
}

void textRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe) {
  if (q.zahl) return;
  VorratEintrag* e = &v.eintraege[q.pfad];
  if (e->text || !e->zeichenZahl || !*e->zeichenZahl || **e->zeichenZahl <= 0) return;
  const int bis = std::min(**e->zeichenZahl, zeichenGrenze);
  rufe.push_back({q.pfad, "org.a11y.atspi.Text", "GetText",
                  [bis](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, bis); },
                  "s",
                  [e](sd_bus_message* m) {
                    const char* s = nullptr;
                    if (sd_bus_message_read_basic(m, 's', &s) > 0) {
                      e->text = std::string(s);
                    } else {
                      e->text = std::unexpected(axFehler);
                    }
                  },
                  [e](int code) { e->text = std::unexpected(code); }});
}

namespace {

// One object of a cache reply: ((so)(so)(so)iiassusau).
bool liesEintrag(Vorrat& v, sd_bus_message* m) {
  const char* bus = nullptr;
  const char* pfad = nullptr;
  const char* anwendungBus = nullptr;
  const char* anwendung = nullptr;
  const char* elternBus = nullptr;
  const char* eltern = nullptr;
  std::int32_t index = 0;
  std::int32_t kinderZahl = 0;
  if (sd_bus_message_read(m, "(so)(so)(so)ii", &bus, &pfad, &anwendungBus, &anwendung,
                          &elternBus, &eltern, &index, &kinderZahl) <= 0) {
    return false;
  }
  VorratEintrag e;
  e.eltern = std::string_view(elternBus) == v.bus ? eltern : "";
  e.index = index;
  e.kinderZahl = std::clamp(kinderZahl, 0, kinderGrenze);
  if (!schnittstellenAus(m, e)) return false;
  const char* name = nullptr;
  std::uint32_t rolle = 0;
  const char* beschreibung = nullptr;
  if (sd_bus_message_read(m, "sus", &name, &rolle, &beschreibung) <= 0) return false;
  e.name = name;
  e.beschreibung = beschreibung;
  e.rolle = static_cast<AtspiRole>(rolle);
  auto zustaende = zustaendeAus(m);
  if (!zustaende) return false;
  e.zustaende = *zustaende;
  v.eintraege.insert_or_assign(pfad, std::move(e));
  return true;
}

void liesEintraege(Vorrat& v, sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, 'a', "((so)(so)(so)iiassusau)") <= 0) return;
  while (sd_bus_message_enter_container(m, 'r', "(so)(so)(so)iiassusau") > 0) {
    if (!liesEintrag(v, m) || sd_bus_message_exit_container(m) < 0) break;
  }
  // The children come from the program itself (liesKinder): the index an object reports in
  // its parent does not always match the order the parent lists its children in.
  // The cache reports no children for objects that manage their descendants (tables, lists):
  // their children are read live.
  for (auto& [pfad, e] : v.eintraege) {
    e.kinderVollstaendig = e.kinderZahl == 0 && !v.hat(e, ATSPI_STATE_MANAGES_DESCENDANTS);
  }
}

// An object reference (so); false when the message holds none there.
bool referenz(sd_bus_message* m, const char*& bus, const char*& pfad) {
  return sd_bus_message_read(m, "(so)", &bus, &pfad) > 0;
}

// Enters a child of a parent at `index` into the stock, or returns it as unknown.
void setzeKind(Vorrat& v, const std::string& elternPfad, int index, const char* kind,
               std::vector<Platz>& unbekannt) {
  v.eintraege[elternPfad].kinder[static_cast<std::size_t>(index)] = kind;
  auto it = v.eintraege.find(kind);
  if (it != v.eintraege.end()) {
    it->second.eltern = elternPfad;
    it->second.index = index;
  } else {
    unbekannt.push_back({kind, {elternPfad, index}});
  }
}

}  // namespace

bool liesCache(Vorrat& v, sd_bus* leitung, int zeitMs, double frist) {
  bool gelesen = false;
  std::vector<Ruf> rufe;
  rufe.push_back({"/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", {},
                  "a((so)(so)(so)iiassusau)",
                  [&](sd_bus_message* m) {
                    liesEintraege(v, m);
                    gelesen = true;
                  },
                  [](int) {}});
  rufeAlle(leitung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  return gelesen;
}

std::vector<Platz> liesKinder(Vorrat& v, sd_bus* leitung, const std::vector<std::string>& eltern,
                              int zeitMs, double frist) {
  std::vector<Platz> unbekannt;
  std::vector<Ruf> rufe;
  for (const std::string& pfad : eltern) {
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetChildren", {}, "a(so)",
                    [&v, &unbekannt, pfad](sd_bus_message* m) {
                      VorratEintrag& e = v.eintraege[pfad];
                      e.kinder.clear();
                      e.kinderVollstaendig = false;
                      if (sd_bus_message_enter_container(m, 'a', "(so)") <= 0) return;
                      std::vector<std::pair<std::string, bool>> liste;
                      const char* bus = nullptr;
                      const char* kind = nullptr;
                      while (liste.size() < static_cast<std::size_t>(kinderGrenze) &&
                             referenz(m, bus, kind)) {
                        liste.emplace_back(kind, v.bus == bus && std::string_view(kind) !=
                                                                     "/org/a11y/atspi/null");
                      }
                      e.kinder.assign(liste.size(), "");
                      // Toolkits answer large tables with an empty list: such a table is read
                      // live, one child at a time, as its child count says.
                      bool vollstaendig = liste.size() == static_cast<std::size_t>(e.kinderZahl);
                      for (std::size_t i = 0; i < liste.size(); ++i) {
                        if (!liste[i].second) {
                          vollstaendig = false;  // read live
                          continue;
                        }
                        setzeKind(v, pfad, static_cast<int>(i), liste[i].first.c_str(), unbekannt);
                      }
                      v.eintraege[pfad].kinderVollstaendig = vollstaendig;
                    },
                    [](int) {}});
  }
  rufeAlle(leitung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  return unbekannt;
}

std::vector<Platz> liesVerwalteteKinder(Vorrat& v, sd_bus* leitung,
                                        const std::vector<std::string>& eltern, int grenze,
                                        int zeitMs, double frist) {
  std::vector<Ruf> rufe;
  std::vector<std::optional<int>> zahlen(eltern.size());
  for (std::size_t n = 0; n < eltern.size(); ++n) {
    std::optional<int>* ziel = &zahlen[n];
    rufe.push_back({eltern[n], "org.freedesktop.DBus.Properties", "Get",
                    eigenschaft("org.a11y.atspi.Accessible", "ChildCount"), "v",
                    [ziel](sd_bus_message* m) { *ziel = variante<std::int32_t>(m, 'i'); },
                    [](int) {}});
  }
  rufeAlle(leitung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  std::vector<Platz> unbekannt;
  if (v.zeitUeberschritten) return unbekannt;
  rufe.clear();
  for (std::size_t n = 0; n < eltern.size(); ++n) {
    if (!zahlen[n] || *zahlen[n] < 0 || *zahlen[n] > grenze) continue;
    const std::string& pfad = eltern[n];
    VorratEintrag& e = v.eintraege[pfad];
    e.kinderZahl = *zahlen[n];
    e.kinder.assign(static_cast<std::size_t>(e.kinderZahl), "");
    e.kinderVollstaendig = true;
    for (int i = 0; i < e.kinderZahl; ++i) {
      rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                      [i](sd_bus_message* m) { return sd_bus_message_append(m, "i", i); }, "(so)",
                      [&v, &unbekannt, pfad, i](sd_bus_message* m) {
                        const char* bus = nullptr;
                        const char* kind = nullptr;
                        if (!referenz(m, bus, kind) || v.bus != bus ||
                            std::string_view(kind) == "/org/a11y/atspi/null") {
                          v.eintraege[pfad].kinderVollstaendig = false;
                          return;
                        }
                        setzeKind(v, pfad, i, kind, unbekannt);
                      },
                      [&v, pfad](int) { v.eintraege[pfad].kinderVollstaendig = false; }});
    }
  }
  rufeAlle(leitung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  // A child asked for but not answered in time leaves a gap.
  for (const std::string& pfad : eltern) {
    VorratEintrag& e = v.eintraege[pfad];
    for (const std::string& k : e.kinder) {
      if (k.empty()) e.kinderVollstaendig = false;
    }
  }
  return unbekannt;
}

void liesNeue(Vorrat& v, sd_bus* leitung, const std::vector<Platz>& plaetze, int zeitMs,
              double frist) {
  struct Neu {
    VorratEintrag e;
    bool fehler = false;
  };
  std::unordered_map<std::string, Neu> neue;
  for (const auto& [pfad, platz] : plaetze) {
    Neu& neu = neue[pfad];
    neu.e.eltern = platz.first;
    neu.e.index = platz.second;
  }
  std::vector<Ruf> rufe;
  for (auto& [pfad, neu] : neue) {
    Neu* n = &neu;
    auto fehler = [n](int) { n->fehler = true; };
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetRole", {}, "u",
                    [n](sd_bus_message* m) {
                      std::uint32_t r = 0;
                      if (sd_bus_message_read_basic(m, 'u', &r) <= 0) n->fehler = true;
                      n->e.rolle = static_cast<AtspiRole>(r);
                    },
                    fehler});
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetState", {}, "au",
                    [n](sd_bus_message* m) {
                      auto zustaende = zustaendeAus(m);
                      if (!zustaende) n->fehler = true;
                      n->e.zustaende = zustaende.value_or(0);
                    },
                    fehler});
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetInterfaces", {}, "as",
                    [n](sd_bus_message* m) {
                      if (!schnittstellenAus(m, n->e)) n->fehler = true;
                    },
                    fehler});
    for (const char* name : {"Name", "Description"}) {
      std::string* ziel = std::string_view(name) == "Name" ? &n->e.name : &n->e.beschreibung;
      rufe.push_back({pfad, "org.freedesktop.DBus.Properties", "Get",
                      eigenschaft("org.a11y.atspi.Accessible", name), "v",
                      [n, ziel](sd_bus_message* m) {
                        auto text = variantenText(m);
                        if (!text) n->fehler = true;
                        *ziel = text.value_or("");
                      },
                      fehler});
    }
    rufe.push_back({pfad, "org.freedesktop.DBus.Properties", "Get",
                    eigenschaft("org.a11y.atspi.Accessible", "ChildCount"), "v",
                    [n](sd_bus_message* m) {
                      auto zahl = variante<std::int32_t>(m, 'i');
                      if (!zahl) n->fehler = true;
                      n->e.kinderZahl = std::clamp(zahl.value_or(0), 0, kinderGrenze);
                    },
                    fehler});
  }
  rufeAlle(leitung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  if (v.zeitUeberschritten) return;
  for (auto& [pfad, neu] : neue) {
    // A call cancelled at the walk's time limit leaves its field unread: no entry either.
    if (neu.fehler || neu.e.rolle == ATSPI_ROLE_INVALID || jetzt() > frist) {
      auto it = v.eintraege.find(neu.e.eltern);
      if (it != v.eintraege.end()) it->second.kinderVollstaendig = false;
      continue;
    }
    neu.e.kinderVollstaendig =
        neu.e.kinderZahl == 0 && !v.hat(neu.e, ATSPI_STATE_MANAGES_DESCENDANTS);
    v.eintraege.emplace(pfad, std::move(neu.e));
  }
}

void lageRuf(Vorrat& v, const std::string& pfad, std::vector<Ruf>& rufe) {
  VorratEintrag* e = &v.eintraege[pfad];
  rufe.push_back({pfad, "org.a11y.atspi.Component", "GetExtents",
                  [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0U); }, "(iiii)",
                  [e](sd_bus_message* m) {
                    std::int32_t x = 0, y = 0, b = 0, h = 0;
                    if (sd_bus_message_read(m, "(iiii)", &x, &y, &b, &h) <= 0) {
                      e->lage = std::unexpected(axFehler);
                    } else if (x == INT_MIN || y == INT_MIN || b < 0 || h < 0) {
                      // Toolkits report INT_MIN for elements that have no place on screen.
                      e->lage = std::unexpected(axKeinWert);
                    } else {
                      e->lage = Rechteck{static_cast<double>(x), static_cast<double>(y),
                                         static_cast<double>(b), static_cast<double>(h)};
                    }
                  },
                  [e](int code) { e->lage = std::unexpected(code); }});
}

void etikettRuf(Vorrat& v, const std::string& pfad, std::vector<Ruf>& rufe) {
  VorratEintrag* e = &v.eintraege[pfad];
  rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetRelationSet", {}, "a(ua(so))",
                  [e](sd_bus_message* m) {
                    e->etikett = std::string();
                    if (sd_bus_message_enter_container(m, 'a', "(ua(so))") <= 0) return;
                    std::uint32_t art = 0;
                    while (sd_bus_message_enter_container(m, 'r', "ua(so)") > 0) {
                      if (sd_bus_message_read_basic(m, 'u', &art) <= 0 ||
                          sd_bus_message_enter_container(m, 'a', "(so)") <= 0) {
                        return;
                      }
                      const char* b = nullptr;
                      const char* p = nullptr;
                      bool erstes = true;
                      while (referenz(m, b, p)) {
                        if (erstes && (*e->etikett)->empty() &&
                            art == ATSPI_RELATION_LABELLED_BY) {
                          e->etikett = std::string(p);
                        }
                        erstes = false;
                      }
                      if (sd_bus_message_exit_container(m) < 0 ||
                          sd_bus_message_exit_container(m) < 0) {
                        return;
                      }
                    }
                  },
                  [e](int code) { e->etikett = std::unexpected(code); }});
}

}  // namespace auge::atspi::draht
