#include "ocr/seitenschleife.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ocr/ausgabe.h"
#include "ocr/schnitt.h"
#include "ocr/zweitversuch.h"

namespace ocr {
namespace {

// One strip of a rendered page, waiting for a worker. The strips of a page share its bitmap,
// which is released when the last of them has been recognised.
struct Auftrag {
  size_t nummer = 0;  // position in the list of answered pages
  std::shared_ptr<const GrauBild> bild;
  Streifen streifen;
};

// What the strips of one page found so far. The page's bitmap is kept until its line is made,
// for a second reading.
struct Sammlung {
  long long seite = 0;
  size_t offen = 0;  // strips not yet recognised
  bool gescheitert = false;
  std::vector<Beobachtung> beobachtungen;
  std::shared_ptr<const GrauBild> bild;
};

using Ergebnis = std::optional<std::vector<Beobachtung>>;  // nullopt: the recogniser failed

// Recognises with a recogniser made on first use by the thread that uses it.
class Erkennung {
 public:
  explicit Erkennung(ErkennerFabrik& fabrik) : fabrik_(fabrik) {}

  Ergebnis erkenne(const GrauBild& bild, const Streifen& streifen, Lesart lesart) {
    try {
      if (!erkenner_ && !kaputt_) {
        auto neu = fabrik_.erzeuge();
        if (neu) {
          erkenner_ = std::move(*neu);
        } else {
          kaputt_ = true;
        }
      }
      if (!erkenner_) return std::nullopt;
      auto beobachtungen = erkenner_->erkenne(bild, streifen, lesart);
      if (!beobachtungen) return std::nullopt;
      return std::move(*beobachtungen);
    } catch (const std::exception&) {
      return std::nullopt;  // out of memory inside the recogniser counts as its error
    }
  }

 private:
  ErkennerFabrik& fabrik_;
  std::unique_ptr<Erkenner> erkenner_;
  bool kaputt_ = false;
};

// The page's line once all its strips are in: the text of all their lines in reading order,
// or the recognition error if any strip failed (never the text of part of the page).
std::string zeileAus(Sammlung sammlung) {
  if (sammlung.gescheitert) return seitenZeile(sammlung.seite, "", "vision");
  try {
    return seitenZeile(sammlung.seite, seitenText(std::move(sammlung.beobachtungen)));
  } catch (const std::exception&) {
    return seitenZeile(sammlung.seite, "", "vision");
  }
}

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

  // Queues the strips of a rendered page for recognition, starting workers while strips wait
  // and none is free.
  void gibAuf(size_t nummer, long long seite, GrauBild bild, const std::vector<Streifen>& streifen) {
    auto geteilt = std::make_shared<const GrauBild>(std::move(bild));
    std::unique_lock sperre(mu_);
    sammlungen_[nummer] =
        Sammlung{.seite = seite, .offen = streifen.size(), .gescheitert = false, .beobachtungen = {}, .bild = geteilt};
    for (const auto& s : streifen) warteschlange_.push_back(Auftrag{.nummer = nummer, .bild = geteilt, .streifen = s});
    geteilt.reset();
    while (warteschlange_.size() > freie_ && arbeiter_.size() < hoechstens_) {
      try {
        arbeiter_.emplace_back([this] { arbeite(); });
        ++freie_;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (arbeiter_.empty()) {
      // No thread to be had and nobody else to take the strips: recognise them here.
      while (!warteschlange_.empty()) {
        Auftrag selbst = std::move(warteschlange_.front());
        warteschlange_.pop_front();
        sperre.unlock();
        bearbeite(eigene_, std::move(selbst));
        sperre.lock();
      }
      return;
    }
    arbeit_.notify_all();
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
  // Recognises one strip; the strip's hold on the bitmap ends before its page's line is made.
  // The worker that recognises a page's last strip reads a poorly read page once more.
  void bearbeite(Erkennung& erkennung, Auftrag auftrag) {
    Ergebnis ergebnis = erkennung.erkenne(*auftrag.bild, auftrag.streifen, Lesart::erst);
    auftrag.bild.reset();
    std::optional<Sammlung> komplett;
    {
      std::lock_guard sperre(mu_);
      auto& sammlung = sammlungen_.at(auftrag.nummer);
      if (!ergebnis) {
        sammlung.gescheitert = true;
        sammlung.beobachtungen.clear();
      } else if (!sammlung.gescheitert) {
        for (auto& b : *ergebnis) sammlung.beobachtungen.push_back(std::move(b));
      }
      if (--sammlung.offen == 0) {
        komplett = std::move(sammlung);
        sammlungen_.erase(auftrag.nummer);
      }
    }
    if (!komplett) return;
    if (!komplett->gescheitert && lohntZweitenVersuch(komplett->beobachtungen)) nochmal(erkennung, *komplett);
    komplett->bild.reset();
    liefere(auftrag.nummer, zeileAus(std::move(*komplett)));
  }

  // Reads the whole page again in each of the other ways and keeps the best reading; a reading
  // that fails leaves the one before.
  void nochmal(Erkennung& erkennung, Sammlung& sammlung) {
    try {
      GrauBild bild = *sammlung.bild;
      sammlung.bild.reset();
      for (const Lesart lesart : {Lesart::einBlock, Lesart::lokal, Lesart::vergroessert}) {
        if (lesart == Lesart::vergroessert && !vergroesserbar(bild.breite, bild.hoehe)) continue;
        bild.tinte.clear();
        (void)fabrik_.bereiteVor(bild, lesart);
        Ergebnis andere = erkennung.erkenne(bild, ganzesBild(bild), lesart);
        if (andere && zweiteIstBesser(sammlung.beobachtungen, *andere)) sammlung.beobachtungen = std::move(*andere);
      }
    } catch (const std::exception&) {
      // out of memory for the copy: the reading so far stands
    }
  }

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
      bearbeite(erkennung, std::move(auftrag));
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
  std::map<size_t, Sammlung> sammlungen_;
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

// Into how many strips a page should be cut when `rest` pages, this one included, are left:
// enough to give every worker something, one when there are pages for all of them.
int streifenFuer(size_t rest, int arbeiter) {
  const size_t n = static_cast<size_t>(std::max(arbeiter, 1));
  if (rest == 0 || rest >= n) return 1;
  return static_cast<int>((n + rest - 1) / rest);
}

// The strips of a page, once the recogniser has prepared it; the whole page when preparing or
// cutting fails.
std::vector<Streifen> streifenVon(GrauBild& bild, int anzahl, ErkennerFabrik& fabrik) {
  try {
    if (!fabrik.bereiteVor(bild, Lesart::erst)) return {ganzesBild(bild)};
    auto streifen = schneide(bild, anzahl);
    if (!streifen.empty()) return streifen;
  } catch (const std::exception&) {
  }
  return {ganzesBild(bild)};
}

}  // namespace

void leseSeiten(PdfDokument& dokument, const std::vector<long long>& seiten, ErkennerFabrik& fabrik,
                int arbeiterHoechstens, const Zeilenschreiber& schreibe) {
  const long long seitenzahl = dokument.seitenzahl();
  const auto gilt = [&](long long seite) { return seite >= 1 && seite <= seitenzahl; };
  size_t rest = 0;
  for (const long long seite : seiten) rest += gilt(seite) ? 1 : 0;
  Werkstatt werkstatt(fabrik, arbeiterHoechstens, schreibe);
  for (const long long seite : seiten) {
    if (!gilt(seite)) continue;
    const size_t nummer = werkstatt.platzNehmen();
    auto bild = zeichneSeite(dokument, static_cast<int>(seite - 1));
    const int anzahl = streifenFuer(rest--, arbeiterHoechstens);
    if (!bild) {
      werkstatt.liefere(nummer, seitenZeile(seite, "", "bild"));
      continue;
    }
    const auto streifen = streifenVon(*bild, anzahl, fabrik);
    werkstatt.gibAuf(nummer, seite, std::move(*bild), streifen);
  }
  werkstatt.beende();
}

}  // namespace ocr
