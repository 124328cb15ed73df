// `ocr` PATH PAGES [LANGUAGES]: prints one JSON line per listed page with its recognised text.
// Exit status 0 after the page loop, 2 when the call, the file or its password stops the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ocr/argumente.h"
#include "ocr/ausgabe.h"
#include "ocr/erkenner_tesseract.h"
#include "ocr/pdf_mupdf.h"
#include "ocr/seitenschleife.h"
#include "ocr/sprachen.h"

namespace {

void schreibeZeile(const std::string& zeile) {
  std::fwrite(zeile.data(), 1, zeile.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int lauf(const std::vector<std::string>& argumente) {
  const auto aufruf = ocr::leseAufruf(argumente);
  if (!aufruf) {
    schreibeZeile(ocr::fehlerZeile("aufruf"));
    return 2;
  }
  ocr::MupdfLeser leser;
  auto dokument = leser.oeffne(aufruf->pfad);
  if (!dokument) {
    schreibeZeile(ocr::fehlerZeile(dokument.error() == ocr::OeffnenFehler::passwort ? "passwort" : "pdf"));
    return 2;
  }
  const auto tessdata = ocr::tessdataOrdner(std::getenv("TESSDATA_PREFIX"));
  const auto modelle =
      tessdata ? ocr::installierteModelle(aufruf->sprachen, *tessdata) : std::vector<std::string>{};
  ocr::TesseractFabrik fabrik(tessdata.value_or(""), modelle);
  // One recogniser per core, two at most: each costs its own models' memory.
  const int arbeiter = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
  ocr::leseSeiten(**dokument, aufruf->seiten, fabrik, arbeiter, schreibeZeile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv + std::min(argc, 1), argv + argc);
  try {
    return lauf(argumente);
  } catch (...) {
    // Nothing may reach standard error; an unexpected failure ends the run quietly.
    return 1;
  }
}
