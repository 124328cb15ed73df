#include "ocr/pdf_mupdf.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

// MuPDF reports errors by longjmp out of fz_try blocks. The blocks below therefore only call
// MuPDF and assign plain pointers; every C++ object they touch lives outside them.

namespace ocr {
namespace {

// Bounds what MuPDF keeps cached between pages (fonts, images).
constexpr size_t cacheGrenze = 64u << 20;

void schweige(void*, const char*) {}

// Asks MuPDF to abandon the drawing that reads `cookie` once the deadline has passed, unless
// the drawing ended before. Without a thread to be had the drawing runs without a deadline.
class Wecker {
 public:
  Wecker(fz_cookie& cookie, std::chrono::milliseconds frist) {
    try {
      thread_ = std::thread([this, &cookie, frist] {
        std::unique_lock sperre(mu_);
        if (!cv_.wait_for(sperre, frist, [this] { return fertig_; })) cookie.abort = 1;
      });
    } catch (const std::system_error&) {
    }
  }
  ~Wecker() {
    {
      std::lock_guard sperre(mu_);
      fertig_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Wecker(const Wecker&) = delete;
  Wecker& operator=(const Wecker&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fertig_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

class MupdfDokument final : public PdfDokument {
 public:
  MupdfDokument(fz_context* ctx, pdf_document* doc, int seitenzahl, std::chrono::milliseconds frist)
      : ctx_(ctx), doc_(doc), seitenzahl_(seitenzahl), frist_(frist) {}

  MupdfDokument(const MupdfDokument&) = delete;
  MupdfDokument& operator=(const MupdfDokument&) = delete;

  ~MupdfDokument() override {
    pdf_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
  }

  int seitenzahl() const override { return seitenzahl_; }

  std::expected<Kasten, Fehler> medienKasten(int index) override {
    fz_rect r = fz_empty_rect;
    volatile bool fehlt = false;
    volatile bool gelesen = false;
    fz_try(ctx_) {
      pdf_obj* seite = pdf_lookup_page_obj(ctx_, doc_, index);
      pdf_obj* box = pdf_dict_get_inheritable(ctx_, seite, PDF_NAME(MediaBox));
      if (pdf_is_array(ctx_, box)) {
        r = pdf_to_rect(ctx_, box);
      } else {
        fehlt = true;
      }
      gelesen = true;
    }
    fz_catch(ctx_) { gelesen = false; }
    if (!gelesen) return std::unexpected(Fehler{"Die Seite ist nicht lesbar."});
    // A page without a media box gets the size readers assume for it, US letter.
    if (fehlt) return Kasten{.x = 0, .y = 0, .breite = 612, .hoehe = 792};
    return Kasten{.x = r.x0, .y = r.y0, .breite = r.x1 - r.x0, .hoehe = r.y1 - r.y0};
  }

  std::expected<GrauBild, Fehler> zeichne(int index, const Zeichnung& z) override {
    GrauBild bild{.breite = z.breite, .hoehe = z.hoehe, .punkteProZoll = 72 * z.massstab, .pixel = {}, .tinte = {}};
    try {
      bild.pixel.assign(static_cast<size_t>(z.breite) * static_cast<size_t>(z.hoehe), 0xff);
    } catch (const std::bad_alloc&) {
      return std::unexpected(Fehler{"Kein Speicher für das Seitenbild."});
    }
    // PDF space to pixels: scale, then move the media box origin to the bitmap's lower-left
    // corner; MuPDF's device space has y downward, so the bitmap's bottom row is y = hoehe.
    const float s = static_cast<float>(z.massstab);
    const fz_matrix ziel = {s, 0, 0, -s, static_cast<float>(-z.ursprungX * z.massstab),
                            static_cast<float>(z.hoehe + z.ursprungY * z.massstab)};
    unsigned char* daten = bild.pixel.data();
    pdf_page* seite = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* geraet = nullptr;
    volatile bool gezeichnet = false;
    fz_cookie cookie{};
    fz_cookie* zeiger = &cookie;
    std::optional<Wecker> wecker(std::in_place, cookie, frist_);
    fz_var(seite);
    fz_var(pixmap);
    fz_var(geraet);
    fz_try(ctx_) {
      seite = pdf_load_page(ctx_, doc_, index);
      pixmap = fz_new_pixmap_with_data(ctx_, fz_device_gray(ctx_), z.breite, z.hoehe, nullptr, 0, z.breite, daten);
      // pdf_run_page applies the page's own transform (crop box, rotation, y flip) first;
      // its inverse cancels it, so only the wanted transformation remains.
      fz_rect seitenKasten;
      fz_matrix seitenCtm;
      pdf_page_transform(ctx_, seite, &seitenKasten, &seitenCtm);
      const fz_matrix ctm = fz_concat(fz_invert_matrix(seitenCtm), ziel);
      geraet = fz_new_draw_device(ctx_, fz_identity, pixmap);
      pdf_run_page(ctx_, seite, geraet, ctm, zeiger);
      fz_close_device(ctx_, geraet);
      gezeichnet = true;
    }
    fz_always(ctx_) {
      fz_drop_device(ctx_, geraet);
      fz_drop_pixmap(ctx_, pixmap);
      fz_drop_page(ctx_, reinterpret_cast<fz_page*>(seite));
    }
    fz_catch(ctx_) { gezeichnet = false; }
    wecker.reset();  // no write to the cookie after this
    if (!gezeichnet) return std::unexpected(Fehler{"Die Seite ließ sich nicht zeichnen."});
    if (cookie.abort != 0) return std::unexpected(Fehler{"Das Zeichnen der Seite dauerte zu lange."});
    return bild;
  }

 private:
  fz_context* ctx_;
  pdf_document* doc_;
  int seitenzahl_;
  std::chrono::milliseconds frist_;
};

}  // namespace

std::expected<std::unique_ptr<PdfDokument>, OeffnenFehler> MupdfLeser::oeffne(const std::string& pfad) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, cacheGrenze);
  if (ctx == nullptr) return std::unexpected(OeffnenFehler::pdf);
  fz_set_warning_callback(ctx, schweige, nullptr);
  fz_set_error_callback(ctx, schweige, nullptr);
  const char* name = pfad.c_str();
  pdf_document* doc = nullptr;
  volatile int seitenzahl = 0;
  volatile bool offen = false;
  volatile bool gesperrt = false;
  fz_var(doc);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, name);
    // A document whose user password is empty opens without one.
    gesperrt = pdf_needs_password(ctx, doc) != 0;
    if (!gesperrt) seitenzahl = pdf_count_pages(ctx, doc);
    offen = true;
  }
  fz_catch(ctx) { offen = false; }
  if (!offen || gesperrt) {
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return std::unexpected(offen ? OeffnenFehler::passwort : OeffnenFehler::pdf);
  }
  try {
    return std::make_unique<MupdfDokument>(ctx, doc, seitenzahl, frist_);
  } catch (const std::bad_alloc&) {
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return std::unexpected(OeffnenFehler::pdf);
  }
}

}  // namespace ocr
