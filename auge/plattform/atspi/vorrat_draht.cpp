#include "auge/plattform/atspi/vorrat_draht.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi::draht {

using namespace intern;

namespace {

// Upper bounds of what one reply may make the stock hold: a broken or hostile program may
// report millions of children or a text of any length.
constexpr int kinderGrenze = 4000;
constexpr int zeichenGrenze = 400;

}  // namespace

void wertRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe) {
  VorratEintrag* e = &v.eintraege[q.pfad];
  if (q.zahl) {
    if (e->zahl) return;
    rufe.push_back({q.pfad, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"), "(v)",
                    [e](GVariant* a) {
                      GVariant* w = nullptr;
                      g_variant_get(a, "(v)", &w);
                      double d = w != nullptr && g_variant_is_of_type(w, G_VARIANT_TYPE_DOUBLE)
                                     ? g_variant_get_double(w)
                                     : 0.0;
                      if (w != nullptr) g_variant_unref(w);
                      e->zahl = d;
                    },
                    [e](int code) { e->zahl = std::unexpected(code); }});
    return;
  }
  if (e->zeichenZahl) return;
  rufe.push_back({q.pfad, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)",
                  [e](GVariant* a) {
                    GVariant* w = nullptr;
                    g_variant_get(a, "(v)", &w);
                    int n = w != nullptr && g_variant_is_of_type(w, G_VARIANT_TYPE_INT32)
                                ? g_variant_get_int32(w)
                                : 0;
                    if (w != nullptr) g_variant_unref(w);
                    e->zeichenZahl = n;
                    if (n <= 0) e->text = std::string();
                  },
                  [e](int code) { e->zeichenZahl = std::unexpected(code); }});
}

void textRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe) {
  if (q.zahl) return;
  VorratEintrag* e = &v.eintraege[q.pfad];
  if (e->text || !e->zeichenZahl || !*e->zeichenZahl || **e->zeichenZahl <= 0) return;
  rufe.push_back({q.pfad, "org.a11y.atspi.Text", "GetText",
                  g_variant_new("(ii)", 0, std::min(**e->zeichenZahl, zeichenGrenze)), "(s)",
                  [e](GVariant* a) {
                    const char* s = nullptr;
                    g_variant_get(a, "(&s)", &s);
                    e->text = std::string(s != nullptr ? s : "");
                  },
                  [e](int code) { e->text = std::unexpected(code); }});
}

namespace {

void liesEintraege(Vorrat& v, GVariant* antwort) {
  GVariant* liste = g_variant_get_child_value(antwort, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, liste);
  GVariant* item = nullptr;
  while ((item = g_variant_iter_next_value(&iter)) != nullptr) {
    const char* bus = nullptr;
    const char* pfad = nullptr;
    const char* elternBus = nullptr;
    const char* eltern = nullptr;
    gint32 index = 0;
    gint32 kinderZahl = 0;
    GVariantIter* schnittstellen = nullptr;
    const char* name = nullptr;
    guint32 rolle = 0;
    const char* beschreibung = nullptr;
    GVariantIter* zustaende = nullptr;
    g_variant_get(item, "((&s&o)(&s&o)(&s&o)iias&su&sau)", &bus, &pfad, nullptr, nullptr,
                  &elternBus, &eltern, &index, &kinderZahl, &schnittstellen, &name, &rolle,
                  &beschreibung, &zustaende);
    VorratEintrag& e = v.eintraege[pfad];
    e.eltern = std::string(elternBus) == v.bus ? eltern : "";
    e.index = index;
    e.kinderZahl = std::clamp(kinderZahl, 0, kinderGrenze);
    e.name = name;
    e.beschreibung = beschreibung;
    e.rolle = static_cast<AtspiRole>(rolle);
    const char* s = nullptr;
    while (g_variant_iter_next(schnittstellen, "&s", &s)) {
      std::string_view n(s);
      e.komponente |= n == "org.a11y.atspi.Component";
      e.textSchnittstelle |= n == "org.a11y.atspi.Text";
      e.wertSchnittstelle |= n == "org.a11y.atspi.Value";
    }
    guint32 wort = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(zustaende, "u", &wort); ++i) {
      e.zustaende |= static_cast<std::uint64_t>(wort) << (32 * i);
    }
    g_variant_iter_free(schnittstellen);
    g_variant_iter_free(zustaende);
    g_variant_unref(item);
  }
  g_variant_unref(liste);
  // The children come from the program itself (liesKinder): the index an object reports in
  // its parent does not always match the order the parent lists its children in.
  // The cache reports no children for objects that manage their descendants (tables, lists):
  // their children are read live.
  for (auto& [pfad, e] : v.eintraege) {
    e.kinderVollstaendig = e.kinderZahl == 0 && !v.hat(e, ATSPI_STATE_MANAGES_DESCENDANTS);
  }
}

}  // namespace

bool liesCache(Vorrat& v, GDBusConnection* verbindung, int zeitMs, double frist) {
  bool gelesen = false;
  std::vector<Ruf> rufe;
  rufe.push_back({"/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
                  "(a((so)(so)(so)iiassusau))",
                  [&](GVariant* a) {
                    liesEintraege(v, a);
                    gelesen = true;
                  },
                  [](int) {}});
  rufeAlle(verbindung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  return gelesen;
}

std::vector<Platz> liesKinder(Vorrat& v, GDBusConnection* verbindung,
                              const std::vector<std::string>& eltern, int zeitMs, double frist) {
  std::vector<Platz> unbekannt;
  std::vector<Ruf> rufe;
  for (const std::string& pfad : eltern) {
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))",
                    [&v, &unbekannt, pfad](GVariant* a) {
                      VorratEintrag& e = v.eintraege[pfad];
                      GVariant* liste = g_variant_get_child_value(a, 0);
                      gsize n = std::min<gsize>(g_variant_n_children(liste), kinderGrenze);
                      e.kinder.assign(n, "");
                      // Toolkits answer large tables with an empty list: such a table is read
                      // live, one child at a time, as its child count says.
                      e.kinderVollstaendig = n == static_cast<gsize>(e.kinderZahl);
                      for (gsize i = 0; i < n; ++i) {
                        const char* bus = nullptr;
                        const char* kind = nullptr;
                        g_variant_get_child(liste, i, "(&s&o)", &bus, &kind);
                        if (v.bus != bus || std::string_view(kind) == "/org/a11y/atspi/null") {
                          e.kinderVollstaendig = false;  // read live
                          continue;
                        }
                        e.kinder[i] = kind;
                        auto it = v.eintraege.find(kind);
                        if (it != v.eintraege.end()) {
                          it->second.eltern = pfad;
                          it->second.index = static_cast<int>(i);
                        } else {
                          unbekannt.push_back({kind, {pfad, static_cast<int>(i)}});
                        }
                      }
                      g_variant_unref(liste);
                    },
                    [](int) {}});
  }
  rufeAlle(verbindung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  return unbekannt;
}

std::vector<Platz> liesVerwalteteKinder(Vorrat& v, GDBusConnection* verbindung,
                                        const std::vector<std::string>& eltern, int grenze,
                                        int zeitMs, double frist) {
  std::vector<Ruf> rufe;
  std::vector<std::optional<int>> zahlen(eltern.size());
  for (std::size_t n = 0; n < eltern.size(); ++n) {
    std::optional<int>* ziel = &zahlen[n];
    rufe.push_back({eltern[n], "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)",
                    [ziel](GVariant* a) {
                      GVariant* w = nullptr;
                      g_variant_get(a, "(v)", &w);
                      if (w != nullptr && g_variant_is_of_type(w, G_VARIANT_TYPE_INT32)) {
                        *ziel = g_variant_get_int32(w);
                      }
                      if (w != nullptr) g_variant_unref(w);
                    },
                    [](int) {}});
  }
  rufeAlle(verbindung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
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
                      g_variant_new("(i)", i), "((so))",
                      [&v, &unbekannt, pfad, i](GVariant* a) {
                        const char* bus = nullptr;
                        const char* kind = nullptr;
                        g_variant_get(a, "((&s&o))", &bus, &kind);
                        VorratEintrag& tabelle = v.eintraege[pfad];
                        if (v.bus != bus || std::string_view(kind) == "/org/a11y/atspi/null") {
                          tabelle.kinderVollstaendig = false;
                          return;
                        }
                        tabelle.kinder[static_cast<std::size_t>(i)] = kind;
                        auto it = v.eintraege.find(kind);
                        if (it != v.eintraege.end()) {
                          it->second.eltern = pfad;
                          it->second.index = i;
                        } else {
                          unbekannt.push_back({kind, {pfad, i}});
                        }
                      },
                      [&v, pfad](int) { v.eintraege[pfad].kinderVollstaendig = false; }});
    }
  }
  rufeAlle(verbindung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
  // A child asked for but not answered in time leaves a gap.
  for (const std::string& pfad : eltern) {
    VorratEintrag& e = v.eintraege[pfad];
    for (const std::string& k : e.kinder) {
      if (k.empty()) e.kinderVollstaendig = false;
    }
  }
  return unbekannt;
}

void liesNeue(Vorrat& v, GDBusConnection* verbindung, const std::vector<Platz>& plaetze,
              int zeitMs, double frist) {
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
  auto eigenschaft = [](const char* schnittstelle, const char* name) {
    return g_variant_new("(ss)", schnittstelle, name);
  };
  for (auto& [pfad, neu] : neue) {
    Neu* n = &neu;
    auto fehler = [n](int) { n->fehler = true; };
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)",
                    [n](GVariant* a) {
                      guint32 r = 0;
                      g_variant_get(a, "(u)", &r);
                      n->e.rolle = static_cast<AtspiRole>(r);
                    },
                    fehler});
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)",
                    [n](GVariant* a) {
                      GVariantIter* iter = nullptr;
                      g_variant_get(a, "(au)", &iter);
                      guint32 wort = 0;
                      for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &wort); ++i) {
                        n->e.zustaende |= static_cast<std::uint64_t>(wort) << (32 * i);
                      }
                      g_variant_iter_free(iter);
                    },
                    fehler});
    rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)",
                    [n](GVariant* a) {
                      GVariantIter* iter = nullptr;
                      g_variant_get(a, "(as)", &iter);
                      const char* s = nullptr;
                      while (g_variant_iter_next(iter, "&s", &s)) {
                        std::string_view name(s);
                        n->e.komponente |= name == "org.a11y.atspi.Component";
                        n->e.textSchnittstelle |= name == "org.a11y.atspi.Text";
                        n->e.wertSchnittstelle |= name == "org.a11y.atspi.Value";
                      }
                      g_variant_iter_free(iter);
                    },
                    fehler});
    for (const char* name : {"Name", "Description", "ChildCount"}) {
      std::string_view feld(name);
      rufe.push_back({pfad, "org.freedesktop.DBus.Properties", "Get",
                      eigenschaft("org.a11y.atspi.Accessible", name), "(v)",
                      [n, feld](GVariant* a) {
                        GVariant* w = nullptr;
                        g_variant_get(a, "(v)", &w);
                        if (w != nullptr && g_variant_is_of_type(w, G_VARIANT_TYPE_STRING)) {
                          (feld == "Name" ? n->e.name : n->e.beschreibung) =
                              g_variant_get_string(w, nullptr);
                        } else if (w != nullptr && g_variant_is_of_type(w, G_VARIANT_TYPE_INT32)) {
                          n->e.kinderZahl = std::clamp(g_variant_get_int32(w), 0, kinderGrenze);
                        } else {
                          n->fehler = true;
                        }
                        if (w != nullptr) g_variant_unref(w);
                      },
                      fehler});
    }
  }
  rufeAlle(verbindung, v.bus, rufe, zeitMs, frist, v.zeitUeberschritten);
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
  rufe.push_back({pfad, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0U),
                  "((iiii))",
                  [e](GVariant* a) {
                    gint32 x = 0, y = 0, b = 0, h = 0;
                    g_variant_get(a, "((iiii))", &x, &y, &b, &h);
                    // Toolkits report INT_MIN for elements that have no place on screen.
                    if (x == INT_MIN || y == INT_MIN || b < 0 || h < 0) {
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
  rufe.push_back({pfad, "org.a11y.atspi.Accessible", "GetRelationSet", nullptr,
                  "(a(ua(so)))",
                  [e](GVariant* a) {
                    e->etikett = std::string();
                    GVariant* liste = g_variant_get_child_value(a, 0);
                    for (gsize i = 0; i < g_variant_n_children(liste); ++i) {
                      GVariant* rel = g_variant_get_child_value(liste, i);
                      guint32 art = 0;
                      GVariant* ziele = nullptr;
                      g_variant_get(rel, "(u@a(so))", &art, &ziele);
                      if ((*e->etikett)->empty() && art == ATSPI_RELATION_LABELLED_BY &&
                          g_variant_n_children(ziele) > 0) {
                        const char* b = nullptr;
                        const char* p = nullptr;
                        g_variant_get_child(ziele, 0, "(&s&o)", &b, &p);
                        e->etikett = std::string(p);
                      }
                      g_variant_unref(ziele);
                      g_variant_unref(rel);
                    }
                    g_variant_unref(liste);
                  },
                  [e](int code) { e->etikett = std::unexpected(code); }});
}

}  // namespace auge::atspi::draht
