// The text recogniser on Tesseract 5: automatic page segmentation (one block for a second
// reading), text lines with their boxes and certainty as observations (origin lower left), one
// strip of the page at a time as an image of its own with its rows of the page's thresholded
// image, models loaded once per recogniser. Construct the factory on the main thread before any
// worker starts; erzeuge() may then be called from any thread, and each recogniser is used by
// the thread that made it.
#pragma once

#include <string>
#include <vector>

#include "ocr/erkenner.h"

namespace ocr {

class TesseractFabrik final : public ErkennerFabrik {
 public:
  // tessdata: the folder with the models; modelle: Tesseract model names, preferred first.
  // Silences Tesseract's and Leptonica's messages for the whole process.
  TesseractFabrik(std::string tessdata, std::vector<std::string> modelle);

  std::expected<std::unique_ptr<Erkenner>, Fehler> erzeuge() override;
  // Thresholds the whole page as Tesseract does; false for a page whose lines are not level,
  // since Tesseract estimates the skew of the lines over the whole image. Any thread.
  bool bereiteVor(GrauBild& bild, Lesart lesart) override;

 private:
  std::string tessdata_;
  std::vector<std::string> modelle_;
};

}  // namespace ocr
