// The PDF renderer on MuPDF: opens PDF documents only (never images or other formats) and
// draws a page's media box, not its crop box. Each document has its own MuPDF context, so a
// document is used from one thread at a time; MuPDF's messages are silenced.
#pragma once

#include "ocr/pdf.h"

namespace ocr {

class MupdfLeser final : public PdfLeser {
 public:
  std::expected<std::unique_ptr<PdfDokument>, OeffnenFehler> oeffne(const std::string& pfad) override;
};

}  // namespace ocr
