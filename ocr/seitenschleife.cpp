#include "ocr/seitenschleife.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ocr/ausgabe.h"

namespace ocr {
namespace {

struct Auftrag {
  size_t nummer = 0;  // position in the list of answered pages
  long long seite = 0;
  GrauBild bild;
};

// Recognises with a recogniser made on first use by the thread that uses it.
class Erkennung {
 public:
  explicit Erkennung(ErkennerFabrik& fabrik) : fabrik_(fabrik) {}

  // The page's line; the bitmap is released before the line is returned.
  std::string erkenne(Auftrag auftrag) {
    std::optional<std::string> text;
    try {
      if (!erkenner_ && !kaputt_) {
        auto neu = fabrik_.erzeuge();
        if (neu) {
          erkenner_ = std::move(*neu);
        } else {
          kaputt_ = true;
        }
      }
      if (erkenner_) {
        auto beobachtungen = erkenner_->erkenne(auftrag.bild);
        auftrag.bild = GrauBild{};
        if (beobachtungen) text = seitenText(std::move(*beobachtungen));
      }
    } catch (const std::exception&) {
      text.reset();  // out of memory inside the recogniser counts as its error
    }
    return text ? seitenZeile(auftrag.seite, *text) : seitenZeile(auftrag.seite, "", "vision");
  }

 private:
  ErkennerFabrik& fabrik_;
  std::unique_ptr<Erkenner> erkenner_;
  bool kaputt_ = false;
};

class Werkstatt {
 public:
  Werkstatt(ErkennerFabrik& fabrik, int hoechstens, const Zeilenschreiber& schreibe)
      : fabrik_(fabrik),
        hoechstens_(static_cast<size_t>(std::max(hoechstens, 1))),
        schreibe_(schreibe),
        eigene_(fabrik) {}

  Werkstatt(const Werkstatt&) = delete;
  Werkstatt& operator=(const Werkstatt&) = delete;

  ~Werkstatt() { beende(); }

  // Waits until fewer than hoechstens + 1 pages are in flight; returns the next page's position.
  size_t platzNehmen() {
    std::unique_lock sperre(mu_);
    platz_.wait(sperre, [&] { return unterwegs_ < hoechstens_ + 1; });
    ++unterwegs_;
    return vergeben_++;
  }

  // Queues a rendered page for recognition, starting a worker when none is free.
  void gibAuf(Auftrag auftrag) {
    std::unique_lock sperre(mu_);
    warteschlange_.push_back(std::move(auftrag));
    if (warteschlange_.size() > freie_ && arbeiter_.size() < hoechstens_) {
      try {
        arbeiter_.emplace_back([this] { arbeite(); });
        ++freie_;
      } catch (const std::system_error&) {
        // No thread to be had: if nobody else can take the page, recognise it here.
        if (arbeiter_.empty()) {
          Auftrag selbst = std::move(warteschlange_.back());
          warteschlange_.pop_back();
          sperre.unlock();
          const size_t nummer = selbst.nummer;
          liefere(nummer, eigene_.erkenne(std::move(selbst)));
          return;
        }
      }
    }
    arbeit_.notify_one();
  }

  // Records a page's line and writes every line whose turn has come.
  void liefere(size_t nummer, std::string zeile) {
    std::lock_guard sperre(mu_);
    fertig_.emplace(nummer, std::move(zeile));
    for (auto it = fertig_.find(geschrieben_); it != fertig_.end(); it = fertig_.find(geschrieben_)) {
      schreibe_(it->second);
      fertig_.erase(it);
      ++geschrieben_;
      --unterwegs_;
    }
    platz_.notify_all();
  }

  // Lets the workers finish the queue, then joins them.
  void beende() {
    {
      std::lock_guard sperre(mu_);
      ende_ = true;
    }
    arbeit_.notify_all();
    for (auto& t : arbeiter_) t.join();
    arbeiter_.clear();
  }

 private:
  void arbeite() {
    Erkennung erkennung(fabrik_);
    std::unique_lock sperre(mu_);
    while (true) {
      arbeit_.wait(sperre, [&] { return ende_ || !warteschlange_.empty(); });
      if (warteschlange_.empty()) return;
      Auftrag auftrag = std::move(warteschlange_.front());
      warteschlange_.pop_front();
      --freie_;
      sperre.unlock();
      const size_t nummer = auftrag.nummer;
      std::string zeile = erkennung.erkenne(std::move(auftrag));
      liefere(nummer, std::move(zeile));
      sperre.lock();
      ++freie_;
    }
  }

  ErkennerFabrik& fabrik_;
  const size_t hoechstens_;
  const Zeilenschreiber& schreibe_;
  Erkennung eigene_;  // used only when no worker thread can be started

  std::mutex mu_;
  std::condition_variable arbeit_;
  std::condition_variable platz_;
  std::deque<Auftrag> warteschlange_;
  std::map<size_t, std::string> fertig_;
  std::vector<std::thread> arbeiter_;
  size_t freie_ = 0;
  size_t unterwegs_ = 0;
  size_t vergeben_ = 0;
  size_t geschrieben_ = 0;
  bool ende_ = false;
};

// The page's bitmap, or nullopt when it cannot be made.
std::optional<GrauBild> zeichneSeite(PdfDokument& dokument, int index) {
  try {
    auto kasten = dokument.medienKasten(index);
    if (!kasten) return std::nullopt;
    auto zeichnung = zeichnungFuer(*kasten);
    if (!zeichnung) return std::nullopt;
    auto bild = dokument.zeichne(index, *zeichnung);
    if (!bild) return std::nullopt;
    return std::move(*bild);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void leseSeiten(PdfDokument& dokument, const std::vector<long long>& seiten, ErkennerFabrik& fabrik,
                int arbeiterHoechstens, const Zeilenschreiber& schreibe) {
  const long long seitenzahl = dokument.seitenzahl();
  Werkstatt werkstatt(fabrik, arbeiterHoechstens, schreibe);
  for (const long long seite : seiten) {
    if (seite < 1 || seite > seitenzahl) continue;
    const size_t nummer = werkstatt.platzNehmen();
    auto bild = zeichneSeite(dokument, static_cast<int>(seite - 1));
    if (!bild) {
      werkstatt.liefere(nummer, seitenZeile(seite, "", "bild"));
      continue;
    }
    werkstatt.gibAuf(Auftrag{.nummer = nummer, .seite = seite, .bild = std::move(*bild)});
  }
  werkstatt.beende();
}

}  // namespace ocr
