// The PDF renderer on MuPDF: opens PDF documents only (never images or other formats) and
// draws a page's media box, not its crop box. Each document has its own MuPDF context, so a
// document is used from one thread at a time; MuPDF's messages are silenced. Drawing a page
// that runs past the deadline is abandoned through MuPDF's cookie, from a timer thread.
#pragma once

#include <chrono>

#include "ocr/pdf.h"

namespace ocr {

// How long a page may take to draw before it is abandoned (reported as a bitmap that could not
// be made); generous, so that only pathological pages reach it.
inline constexpr std::chrono::milliseconds zeichenFrist{60'000};

class MupdfLeser final : public PdfLeser {
 public:
  explicit MupdfLeser(std::chrono::milliseconds frist = zeichenFrist) : frist_(frist) {}
  std::expected<std::unique_ptr<PdfDokument>, OeffnenFehler> oeffne(const std::string& pfad) override;

 private:
  std::chrono::milliseconds frist_;
};

}  // namespace ocr
