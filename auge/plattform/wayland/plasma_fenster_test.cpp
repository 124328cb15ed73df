#include "auge/plattform/wayland/plasma_fenster.h"

#include <gtest/gtest.h>

#include <limits>

namespace auge::wayland {
namespace {

constexpr const char* eins = "{11111111-aaaa-bbbb-cccc-000000000001}";
constexpr const char* zwei = "{22222222-aaaa-bbbb-cccc-000000000002}";
constexpr const char* drei = "{33333333-AAAA-BBBB-CCCC-000000000003}";

TEST(PlasmaFenster, UuidNurInKWinsSchreibweise) {
  struct Fall {
    std::string_view text;
    bool uuid;
  } faelle[] = {
      {eins, true},
      {drei, true},
      {"11111111-aaaa-bbbb-cccc-000000000001", false},   // without braces
      {"{11111111-aaaa-bbbb-cccc-00000000001}", false},  // one digit short
      {"{11111111-aaaa-bbbb-cccc-0000000000011}", false},
      {"{11111111_aaaa-bbbb-cccc-000000000001}", false},
      {"{1111111g-aaaa-bbbb-cccc-000000000001}", false},
      {"{11111111-aaaa-bbbb-cccc-00000000000;}", false},
      {"", false},
      {"{}", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(istUuid(f.text), f.uuid) << f.text;
}

TEST(PlasmaFenster, TexteWerdenAnZeichengrenzenGekuerzt) {
  struct Fall {
    std::string text;
    std::size_t grenze;
    std::string ergebnis;
  } faelle[] = {
      {"Fenster", 100, "Fenster"},
      {"Fenster", 7, "Fenster"},
      {"Fenster", 3, "Fen"},
      {"Grüße", 3, "Gr"},        // ü is two bytes: it goes whole or not at all
      {"Grüße", 4, "Grü"},
      {"a\xF0\x9F\x98\x80", 4, "a"},  // a four-byte character cut after three
      {"\x80\x80\x80", 2, ""},        // only continuation bytes: nothing to keep
      {"", 0, ""},
  };
  for (const auto& f : faelle) EXPECT_EQ(begrenzt(f.text, f.grenze), f.ergebnis) << f.text;
  std::string lang(1 << 20, 'x');
  EXPECT_EQ(begrenzt(lang).size(), plasmaTextGrenze);
}

TEST(PlasmaFenster, UnsinnigeGeometrieUndPidsWerdenVerworfen) {
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
  struct Fall {
    std::int32_t x, y;
    std::uint32_t b, h;
    bool gilt;
  } faelle[] = {
      {92, 134, 1415, 732, true},
      {-1600, -20, 800, 600, true},  // on a screen left of the first
      {0, 0, 0, 600, false},
      {0, 0, 800, 0, false},
      {0, 0, u32max, 600, false},
      {0, 0, plasmaGroessenGrenze, plasmaGroessenGrenze, true},
      {0, 0, plasmaGroessenGrenze + 1, 10, false},
      {i32max, 0, 10, 10, false},
      {0, i32min, 10, 10, false},
  };
  for (const auto& f : faelle) {
    auto r = rahmenAus(f.x, f.y, f.b, f.h);
    ASSERT_EQ(r.has_value(), f.gilt) << f.x << "," << f.y << " " << f.b << "x" << f.h;
    if (r) {
      EXPECT_EQ(r->x, f.x);
      EXPECT_EQ(r->y, f.y);
      EXPECT_EQ(r->breite, f.b);
      EXPECT_EQ(r->hoehe, f.h);
    }
  }
  EXPECT_EQ(pidAus(0), std::nullopt);
  EXPECT_EQ(pidAus(4242), 4242);
  EXPECT_EQ(pidAus(u32max), std::nullopt);  // would be -1 as a signed pid
  EXPECT_EQ(pidAus(1u << 31), std::nullopt);
}

TEST(PlasmaFenster, StapelfolgeLaesstFremdesAusUndIstBegrenzt) {
  EXPECT_EQ(stapelAus(""), std::vector<std::string>{});
  EXPECT_EQ(stapelAus(std::string(eins) + ";" + zwei),
            (std::vector<std::string>{eins, zwei}));
  EXPECT_EQ(stapelAus(std::string(";;") + eins + ";kaputt;" + zwei + ";"),
            (std::vector<std::string>{eins, zwei}));
  std::string viele;
  for (std::size_t i = 0; i < plasmaFensterGrenze + 10; ++i) viele += std::string(eins) + ";";
  EXPECT_EQ(stapelAus(viele).size(), plasmaFensterGrenze);
}

PlasmaFenster fenster(std::uint32_t id, const char* uuid) {
  PlasmaFenster f;
  f.id = id;
  f.uuid = uuid;
  f.pid = static_cast<std::int32_t>(100 + id);
  f.rahmen = Rechteck{0, 0, 100, 100};
  f.bereit = true;
  return f;
}

std::vector<std::uint32_t> ids(const std::vector<PlasmaFenster>& liste) {
  std::vector<std::uint32_t> r;
  for (const auto& f : liste) r.push_back(f.id);
  return r;
}

TEST(PlasmaFenster, ListeVonVornNachHintenNurSichtbare) {
  auto a = fenster(1, eins), b = fenster(2, zwei), c = fenster(3, drei);
  // The stacking order is bottom to top; a window it does not name yet comes last.
  EXPECT_EQ(ids(sichtbareFenster({a, b, c}, {eins, zwei})), (std::vector<std::uint32_t>{2, 1, 3}));
  EXPECT_EQ(ids(sichtbareFenster({a, b, c}, {drei, eins, zwei})),
            (std::vector<std::uint32_t>{2, 1, 3}));
  // A uuid named twice or of a window that is gone is taken once or not at all.
  EXPECT_EQ(ids(sichtbareFenster({a, b}, {eins, drei, eins})), (std::vector<std::uint32_t>{1, 2}));

  struct Fall {
    const char* name;
    void (*aendere)(PlasmaFenster&);
  } faelle[] = {
      {"Anfangszustand fehlt noch", [](PlasmaFenster& f) { f.bereit = false; }},
      {"geschlossen", [](PlasmaFenster& f) { f.weg = true; }},
      {"minimiert", [](PlasmaFenster& f) { f.zustand |= plasmaMinimiert; }},
      {"ohne Ort", [](PlasmaFenster& f) { f.rahmen.reset(); }},
  };
  for (const auto& fall : faelle) {
    auto versteckt = b;
    fall.aendere(versteckt);
    EXPECT_EQ(ids(sichtbareFenster({a, versteckt, c}, {eins, zwei, drei})),
              (std::vector<std::uint32_t>{3, 1}))
        << fall.name;
  }
  auto aktiv = b;
  aktiv.zustand = plasmaAktiv;
  EXPECT_EQ(ids(sichtbareFenster({a, aktiv}, {zwei, eins})), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace auge::wayland
