// "foto": one window of another program as a JPEG image in Base64.
#include <algorithm>

#include "auge/befehle/aufnahme.h"
#include "auge/befehle/befehle.h"
#include "auge/bild.h"
#include "auge/felder.h"
#include "auge/helfer.h"

namespace auge {

Json foto(Kontext& kontext, const Json& anfrage) {
  const auto nummer = fidFeld(anfrage, "fid");
  const auto maxBreite = zahlFeld(anfrage, "maxBreite");
  if (!nummer || !maxBreite) return fehler("intern");
  const double grenze = *maxBreite == 0 ? 1280.0 : std::clamp(*maxBreite, 200.0, 1600.0);
  const auto breite = static_cast<unsigned>(grenze);

  if (*nummer == 0) return fehler("eingabe");
  if (sichereEingabe(kontext)) return fehler("augen_zu");

  const std::optional<FensterInfo> info = kontext.plattform.fensterInfo(*nummer);
  if (!info) return fehler("fenster_weg");
  const Rechteck rahmen = info->rahmen.value_or(Rechteck{});
  if (istEigen(kontext, info->besitzerPid.value_or(0))) return fehler("eigen");

  Aufnahme aufnahme = kontext.plattform.hatBildschirmDienst() ? fotoNeu(kontext, *nummer, breite)
                                                              : fotoAlt(kontext, *nummer);
  if (!aufnahme) return fehler(aufnahme.error());

  const Bild bild = verkleinere(std::move(*aufnahme), static_cast<int>(breite));
  if (istEinfarbig(bild)) return fehler("schwarz");
  const std::optional<std::string> daten = jpegBase64(bild);
  if (!daten) return fehler("foto");

  Json antwort = erfolg();
  antwort["data"] = *daten;
  antwort["typ"] = "jpg";
  antwort["breite"] = bild.breite;
  antwort["hoehe"] = bild.hoehe;
  antwort["rahmen"] = rahmenVon(rahmen);
  return antwort;
}

}  // namespace auge
