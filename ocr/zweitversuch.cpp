#include "ocr/zweitversuch.h"

namespace ocr {
namespace {

struct Wert {
  double zeichen = 0;  // characters other than spaces
  double sicher = 0;   // the same, each weighted by its line's certainty (0 to 1)
  double gelesen = 0;  // the same, without the lines read with less than a third certainty
};

// Below this certainty a line is mostly misread: dotted rules, stains and stamps read as text.
constexpr double kaumSicher = 100.0 / 3;

Wert wertVon(const std::vector<Beobachtung>& lesung) {
  Wert w;
  for (const auto& b : lesung) {
    double n = 0;
    for (const char c : b.text) {
      const bool folgeByte = (static_cast<unsigned char>(c) & 0xc0) == 0x80;  // inside a UTF-8 character
      n += c != ' ' && !folgeByte ? 1 : 0;
    }
    w.zeichen += n;
    w.sicher += n * b.vertrauen / 100;
    w.gelesen += b.vertrauen < kaumSicher ? 0 : n * b.vertrauen / 100;
  }
  return w;
}

}  // namespace

bool lohntZweitenVersuch(const std::vector<Beobachtung>& erste) {
  const Wert w = wertVon(erste);
  return w.zeichen == 0 || w.sicher < 0.6 * w.zeichen;
}

bool zweiteIstBesser(const std::vector<Beobachtung>& erste, const std::vector<Beobachtung>& zweite) {
  const Wert a = wertVon(erste);
  const Wert b = wertVon(zweite);
  return b.gelesen > a.gelesen;
}

}  // namespace ocr
