#include "auge/plattform/wayland/kwin_bild.h"

#include <gtest/gtest.h>

namespace auge::wayland {
namespace {

KwinBildAngaben angaben(std::uint32_t b, std::uint32_t h, std::uint32_t format = 5) {
  return KwinBildAngaben{b, h, b * 4, format, 1.0, true};
}

TEST(KwinBild, BeschreibungWirdGeprueftBevorGelesenWird) {
  struct Fall {
    const char* name;
    KwinBildAngaben a;
    std::optional<std::size_t> laenge;
  } faelle[] = {
      {"ARGB32", angaben(10, 2), 80},
      {"RGB32", angaben(10, 2, 4), 80},
      {"RGBA8888", angaben(10, 2, 17), 80},
      {"aufgefüllte Zeilen", {10, 2, 48, 5, 1.0, true}, 96},
      {"nicht roh", {10, 2, 40, 5, 1.0, false}, std::nullopt},
      {"RGB888 (drei Bytes)", angaben(10, 2, 13), std::nullopt},
      {"unbekanntes Format", angaben(10, 2, 99), std::nullopt},
      {"leer", angaben(0, 2), std::nullopt},
      {"Zeile zu kurz", {10, 2, 39, 5, 1.0, true}, std::nullopt},
      {"Zeile viel zu lang", {10, 2, 4000, 5, 1.0, true}, std::nullopt},
      {"riesig", {65536, 65536, 262144, 5, 1.0, true}, std::nullopt},
      {"Überlauf der Zeilenlänge", {0x40000000, 1, 0, 5, 1.0, true}, std::nullopt},
      {"gerade noch erlaubt", angaben(8192, 8192), std::size_t{8192} * 8192 * 4},
  };
  for (const auto& f : faelle) EXPECT_EQ(kwinBildLaenge(f.a), f.laenge) << f.name;
}

TEST(KwinBild, ZuschnittAufDasFensterOhneSchatten) {
  struct Fall {
    const char* name;
    int bildB, bildH, fensterB, fensterH;
    std::optional<Punkt> rand;
    std::optional<Ausschnitt> aus;
  } faelle[] = {
      {"Bild so groß wie das Fenster", 800, 600, 800, 600, std::nullopt, Ausschnitt{0, 0, 800, 600}},
      {"Schatten, Rand bekannt", 1467, 784, 1415, 732, Punkt{26, 23}, Ausschnitt{26, 23, 1415, 732}},
      {"Schatten, Rand unbekannt: Mitte", 1467, 784, 1415, 732, std::nullopt,
       Ausschnitt{26, 26, 1415, 732}},
      {"Rand ragt hinaus: Mitte", 1467, 784, 1415, 732, Punkt{60, 23}, Ausschnitt{26, 26, 1415, 732}},
      {"negativer Rand: Mitte", 1467, 784, 1415, 732, Punkt{-3, 23}, Ausschnitt{26, 26, 1415, 732}},
      {"Fenster größer als das Bild", 800, 600, 801, 600, std::nullopt, std::nullopt},
      {"leeres Bild", 0, 0, 10, 10, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto a = zuschnitt(f.bildB, f.bildH, f.fensterB, f.fensterH, f.rand);
    ASSERT_EQ(a.has_value(), f.aus.has_value()) << f.name;
    if (!a) continue;
    EXPECT_EQ(a->x, f.aus->x) << f.name;
    EXPECT_EQ(a->y, f.aus->y) << f.name;
    EXPECT_EQ(a->breite, f.aus->breite) << f.name;
    EXPECT_EQ(a->hoehe, f.aus->hoehe) << f.name;
  }
}

// An image of `b` x `h` pixels, transparent but for an opaque rectangle.
std::vector<std::uint8_t> mitFenster(int b, int h, Ausschnitt fenster) {
  std::vector<std::uint8_t> daten(static_cast<std::size_t>(b) * h * 4, 0);
  for (int y = fenster.y; y < fenster.y + fenster.hoehe; ++y) {
    for (int x = fenster.x; x < fenster.x + fenster.breite; ++x) {
      daten[(static_cast<std::size_t>(y) * b + x) * 4 + 3] = 255;
    }
  }
  return daten;
}

TEST(KwinBild, FensterLiegtWoDasBildDeckendIst) {
  // A shadow that reaches further below than above, as GTK draws it.
  auto a = angaben(60, 50);
  auto daten = mitFenster(60, 50, {7, 4, 40, 30});
  auto rand = deckenderRand(a, daten, 40, 30);
  ASSERT_TRUE(rand);
  EXPECT_EQ(rand->x, 7);
  EXPECT_EQ(rand->y, 4);
  // A half-transparent shadow pixel next to the window does not count.
  daten[(25 * 60 + 6) * 4 + 3] = 128;
  EXPECT_TRUE(deckenderRand(a, daten, 40, 30));

  struct Fall {
    const char* name;
    std::vector<std::uint8_t> daten;
    int b, h;
  } faelle[] = {
      {"deckende Fläche breiter als das Fenster", mitFenster(60, 50, {7, 4, 41, 30}), 40, 30},
      {"deckende Fläche niedriger als das Fenster", mitFenster(60, 50, {7, 4, 40, 29}), 40, 30},
      {"ganz durchsichtig", std::vector<std::uint8_t>(60 * 50 * 4, 0), 40, 30},
      {"ganz deckend", std::vector<std::uint8_t>(60 * 50 * 4, 255), 40, 30},
      {"zu wenig Daten", std::vector<std::uint8_t>(10, 255), 40, 30},
      {"leeres Fenster", mitFenster(60, 50, {7, 4, 40, 30}), 0, 30},
  };
  for (const auto& f : faelle) EXPECT_FALSE(deckenderRand(a, f.daten, f.b, f.h)) << f.name;
}

TEST(KwinBild, PixelKommenAlsRgbxAusDemAusschnitt) {
  // 3 x 2 pixels with padded rows of 16 bytes; each pixel's bytes say where it is.
  KwinBildAngaben a{3, 2, 16, 5, 1.0, true};
  std::vector<std::uint8_t> daten(32, 0xEE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = &daten[static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x) * 4];
      p[0] = static_cast<std::uint8_t>(10 * y + x);  // blue
      p[1] = 100;                                    // green
      p[2] = 200;                                    // red
      p[3] = 0;                                      // alpha, ignored
    }
  }
  auto bild = kwinBild(a, daten, Ausschnitt{1, 1, 2, 1});
  ASSERT_TRUE(bild);
  EXPECT_EQ(bild->breite, 2);
  EXPECT_EQ(bild->hoehe, 1);
  EXPECT_EQ(bild->pixel, (std::vector<std::uint8_t>{200, 100, 11, 255, 200, 100, 12, 255}));

  a.format = 17;  // RGBA: red first
  bild = kwinBild(a, daten, Ausschnitt{0, 0, 1, 1});
  ASSERT_TRUE(bild);
  EXPECT_EQ(bild->pixel, (std::vector<std::uint8_t>{0, 100, 200, 255}));

  a.format = 5;
  EXPECT_FALSE(kwinBild(a, std::span(daten).first(31), Ausschnitt{0, 0, 1, 1}));  // short
  EXPECT_FALSE(kwinBild(a, daten, Ausschnitt{2, 0, 2, 1}));   // beyond the right edge
  EXPECT_FALSE(kwinBild(a, daten, Ausschnitt{0, 1, 1, 2}));   // beyond the bottom
  EXPECT_FALSE(kwinBild(a, daten, Ausschnitt{-1, 0, 1, 1}));
  EXPECT_FALSE(kwinBild(a, daten, Ausschnitt{0, 0, 0, 1}));
}

}  // namespace
}  // namespace auge::wayland
