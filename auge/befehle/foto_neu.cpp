// `fotoNeu`: capture through the screenshot service, with two asynchronous requests.
#include <algorithm>
#include <mutex>
#include <semaphore>

#include "auge/befehle/aufnahme.h"
#include "auge/helfer.h"

namespace auge {

namespace {

// State shared between the waiting command and one completion. Both hold a reference, so a
// completion that comes after the command gave up writes into live state nobody reads.
template <typename Antwort>
struct Geteilt {
  std::counting_semaphore<> signal{0};
  std::mutex mu;
  std::optional<Antwort> antwort;
};

template <typename Antwort>
std::function<void(Antwort)> abschluss(const std::shared_ptr<Geteilt<Antwort>>& zustand) {
  return [zustand](Antwort antwort) {
    {
      std::lock_guard sperre(zustand->mu);
      zustand->antwort = std::move(antwort);
    }
    zustand->signal.release();
  };
}

template <typename Antwort>
std::optional<Antwort> warte(const std::shared_ptr<Geteilt<Antwort>>& zustand,
                             std::chrono::milliseconds frist) {
  if (!zustand->signal.try_acquire_for(frist)) return std::nullopt;
  std::lock_guard sperre(zustand->mu);
  return std::move(zustand->antwort);
}

}  // namespace

AufnahmeKonfig konfigFuer(double cw, double ch, double s, unsigned breite) {
  const double pw = cw * s;
  const double f = pw > breite ? breite / pw : 1.0;
  AufnahmeKonfig konfig;
  konfig.breite = static_cast<int>(std::clamp<std::int64_t>(runde(pw * f), 1, INT32_MAX));
  konfig.hoehe = static_cast<int>(std::clamp<std::int64_t>(runde(ch * s * f), 1, INT32_MAX));
  konfig.zeigeZeiger = false;
  konfig.ohneSchatten = true;
  return konfig;
}

Aufnahme fotoNeu(Kontext& kontext, std::uint32_t nummer, unsigned breite) {
  Plattform& plattform = kontext.plattform;

  auto inhalte = std::make_shared<Geteilt<InhaltsAntwort>>();
  plattform.teilbareInhalte(abschluss(inhalte));
  std::optional<InhaltsAntwort> inhalt = warte(inhalte, kontext.wartezeiten.inhalte);
  if (!inhalt) return std::unexpected("foto");
  if (inhalt->fehler) return std::unexpected("recht_fehlt");
  const auto gefunden = std::find_if(inhalt->fenster.begin(), inhalt->fenster.end(),
                                     [&](const DienstFenster& f) { return f.id == nummer; });
  if (gefunden == inhalt->fenster.end()) return std::unexpected("fenster_weg");
  if (istEigen(kontext, gefunden->anwendungsPid.value_or(0))) return std::unexpected("eigen");

  const FilterInfo filter = plattform.filterFuer(*gefunden);
  const double s = filter.skala > 0 ? static_cast<double>(filter.skala) : 1.0;
  const AufnahmeKonfig konfig =
      konfigFuer(filter.inhalt.breite, filter.inhalt.hoehe, s, breite);

  auto aufnahme = std::make_shared<Geteilt<AufnahmeAntwort>>();
  plattform.aufnahme(*gefunden, konfig, abschluss(aufnahme));
  std::optional<AufnahmeAntwort> bild = warte(aufnahme, kontext.wartezeiten.aufnahme);
  if (!bild) return std::unexpected("foto");
  if (bild->bild) return std::move(*bild->bild);
  if (bild->fehler == scAbgelehnt) return std::unexpected("recht_fehlt");
  return std::unexpected("foto");
}

}  // namespace auge
