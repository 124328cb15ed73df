#include "auge/plattform/wayland/kwin_bild.h"

#include <cmath>
#include <utility>

namespace auge::wayland {

namespace {

// QImage formats: 32 bits per pixel, B G R A in memory (RGB32, ARGB32, premultiplied
// ARGB32) or R G B A (RGBX8888, RGBA8888, premultiplied RGBA8888).
bool bgra(std::uint32_t format) { return format >= 4 && format <= 6; }
bool rgba(std::uint32_t format) { return format >= 16 && format <= 18; }

}  // namespace

std::optional<std::size_t> kwinBildLaenge(const KwinBildAngaben& a) {
  if (!a.roh || (!bgra(a.format) && !rgba(a.format))) return std::nullopt;
  if (a.breite == 0 || a.hoehe == 0 ||
      static_cast<std::int64_t>(a.breite) * a.hoehe > kwinHoechstPixel) {
    return std::nullopt;
  }
  // A row is the width in pixels, padded to at most a few bytes more.
  std::uint64_t mindestens = static_cast<std::uint64_t>(a.breite) * 4;
  if (a.zeile < mindestens || a.zeile > mindestens + 64) return std::nullopt;
  return static_cast<std::size_t>(a.zeile) * a.hoehe;
}

std::optional<Ausschnitt> zuschnitt(int bildBreite, int bildHoehe, int fensterBreite,
                                    int fensterHoehe, std::optional<Punkt> rand) {
  if (bildBreite <= 0 || bildHoehe <= 0 || fensterBreite <= 0 || fensterHoehe <= 0 ||
      fensterBreite > bildBreite || fensterHoehe > bildHoehe) {
    return std::nullopt;
  }
  int freiX = bildBreite - fensterBreite;
  int freiY = bildHoehe - fensterHoehe;
  Ausschnitt a{freiX / 2, freiY / 2, fensterBreite, fensterHoehe};
  if (rand && rand->x >= 0 && rand->y >= 0 && rand->x <= freiX && rand->y <= freiY) {
    a.x = static_cast<int>(std::lround(rand->x));
    a.y = static_cast<int>(std::lround(rand->y));
  }
  return a;
}

std::optional<Punkt> deckenderRand(const KwinBildAngaben& a, std::span<const std::uint8_t> daten,
                                   int fensterBreite, int fensterHoehe) {
  auto laenge = kwinBildLaenge(a);
  if (!laenge || daten.size() != *laenge || fensterBreite <= 0 || fensterHoehe <= 0) {
    return std::nullopt;
  }
  auto deckend = [&](std::uint32_t x, std::uint32_t y) {
    return daten[static_cast<std::size_t>(y) * a.zeile + static_cast<std::size_t>(x) * 4 + 3] == 255;
  };
  // The first and the last opaque pixel of a line of `n` pixels; none when there is none.
  auto spanne = [](std::uint32_t n, auto&& deckendBei) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    std::uint32_t anfang = 0;
    while (anfang < n && !deckendBei(anfang)) ++anfang;
    if (anfang == n) return std::nullopt;
    std::uint32_t ende = n - 1;
    while (!deckendBei(ende)) --ende;
    return std::make_pair(anfang, ende);
  };
  auto waagrecht = spanne(a.breite, [&](std::uint32_t x) { return deckend(x, a.hoehe / 2); });
  auto senkrecht = spanne(a.hoehe, [&](std::uint32_t y) { return deckend(a.breite / 2, y); });
  if (!waagrecht || !senkrecht ||
      waagrecht->second - waagrecht->first + 1 != static_cast<std::uint32_t>(fensterBreite) ||
      senkrecht->second - senkrecht->first + 1 != static_cast<std::uint32_t>(fensterHoehe)) {
    return std::nullopt;
  }
  return Punkt{static_cast<double>(waagrecht->first), static_cast<double>(senkrecht->first)};
}

std::optional<Bild> kwinBild(const KwinBildAngaben& a, std::span<const std::uint8_t> daten,
                             const Ausschnitt& aus) {
  auto laenge = kwinBildLaenge(a);
  if (!laenge || daten.size() != *laenge) return std::nullopt;
  if (aus.x < 0 || aus.y < 0 || aus.breite <= 0 || aus.hoehe <= 0 ||
      static_cast<std::int64_t>(aus.x) + aus.breite > a.breite ||
      static_cast<std::int64_t>(aus.y) + aus.hoehe > a.hoehe) {
    return std::nullopt;
  }
  bool blau = bgra(a.format);
  Bild bild;
  bild.breite = aus.breite;
  bild.hoehe = aus.hoehe;
  bild.kanaele = 4;
  bild.pixel.resize(static_cast<std::size_t>(aus.breite) * aus.hoehe * 4);
  for (int y = 0; y < aus.hoehe; ++y) {
    const std::uint8_t* q = daten.data() + static_cast<std::size_t>(aus.y + y) * a.zeile +
                            static_cast<std::size_t>(aus.x) * 4;
    std::uint8_t* z = bild.pixel.data() + static_cast<std::size_t>(y) * aus.breite * 4;
    for (int x = 0; x < aus.breite; ++x) {
      z[4 * x + 0] = q[4 * x + (blau ? 2 : 0)];
      z[4 * x + 1] = q[4 * x + 1];
      z[4 * x + 2] = q[4 * x + (blau ? 0 : 2)];
      z[4 * x + 3] = 255;
    }
  }
  return bild;
}

}  // namespace auge::wayland
