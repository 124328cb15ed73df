// The image KWin's screenshot service writes for one window: its description from the reply
// (size, row length, pixel format, scale) checked before a byte is read, and the pixels
// turned into a Bild cut to the window without the shadow the program draws around it. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "auge/plattform/plattform.h"

namespace auge::wayland {

// Images larger than this (pixels) are refused: 8K by 8K.
inline constexpr std::int64_t kwinHoechstPixel = 8192LL * 8192LL;

// The reply's description of the image, as KWin sends it (QImage's format numbers).
struct KwinBildAngaben {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t zeile = 0;  // bytes per row
  std::uint32_t format = 0;
  double skala = 1.0;       // pixels per point
  bool roh = false;         // type "raw"
};

// How many bytes the image takes on the pipe; none when the description is unusable (not
// raw, an unknown format, empty, too large, rows shorter than the width).
std::optional<std::size_t> kwinBildLaenge(const KwinBildAngaben& a);

// A region of the image, in pixels.
struct Ausschnitt {
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
};

// The part of an image of `bildBreite` x `bildHoehe` pixels that shows the window of
// `fensterBreite` x `fensterHoehe` pixels: the whole image when it is no larger, else the
// window at `rand` (the margin left and top of it, when the program reports it and it fits),
// else in the middle. None when the window is larger than the image.
std::optional<Ausschnitt> zuschnitt(int bildBreite, int bildHoehe, int fensterBreite,
                                    int fensterHoehe, std::optional<Punkt> rand);

// Where the window lies in an image that shows it with the shadow its program draws around
// it (margins left and top, in pixels): the fully opaque pixels across the image's middle row
// and middle column span exactly the window's width and height. None when they do not (a
// window with translucent edges, an image without alpha) or the description is unusable.
std::optional<Punkt> deckenderRand(const KwinBildAngaben& a, std::span<const std::uint8_t> daten,
                                   int fensterBreite, int fensterHoehe);

// The region of the image as RGBX; none when the description is unusable, `daten` is not
// exactly its length or the region does not lie in the image.
std::optional<Bild> kwinBild(const KwinBildAngaben& a, std::span<const std::uint8_t> daten,
                             const Ausschnitt& ausschnitt);

}  // namespace auge::wayland
