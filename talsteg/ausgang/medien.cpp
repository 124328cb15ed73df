// POST /medien: a voice message or audio file of the archive, downloaded again and written to
// data folder/medien under a name that depends only on chat and id.
#include "talsteg/ausgang/medien.h"

#include <string>

#include "talsteg/api/routen.h"
#include "talsteg/ausgang/medien_datei.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

namespace {

std::unexpected<archiv::Fehler> fehlerText(std::string text) {
  return std::unexpected(archiv::Fehler{archiv::FehlerArt::datenbank, std::move(text), 0});
}

}  // namespace

std::expected<gemeinsam::Json, archiv::Fehler> medienMitFrist(Bruecke& bruecke, std::string_view chat,
                                                              std::string_view id,
                                                              std::chrono::milliseconds frist) {
  auto zeile = bruecke.speicher->Medien(chat, id);
  if (!zeile) {
    return std::unexpected(zeile.error());
  }
  if ((zeile->art != "sprachnachricht" && zeile->art != "audio") || !zeile->medien ||
      zeile->medien->empty()) {
    return fehlerText("keine Sprachnachricht");
  }
  wa::proto::AudioMessage audio;
  if (!audio.ParseFromString(*zeile->medien)) {
    return fehlerText("Mediendaten nicht lesbar");
  }
  // The library stops at the limit while the body streams in, so a contact's huge file never
  // sits in memory whole.
  wa::Result<std::string> daten =
      bruecke.client->download(wa::Context::withTimeout(frist), audio, kMedienHoechstens);
  if (!daten) {
    if (daten.error().message == wa::errMediaTooLarge) {
      return fehlerText("Sprachnachricht zu groß");
    }
    return fehlerText(daten.error().message);
  }
  const std::string ordner = bruecke.daten + "/medien";
  if (auto angelegt = legeOrdnerAn(ordner); !angelegt) {
    return fehlerText(angelegt.error());
  }
  const std::string name = medienDateiname(chat, id, zeile->mime);
  if (auto geschrieben = schreibeAtomar(ordner, name, *daten); !geschrieben) {
    return fehlerText(geschrieben.error());
  }
  return gemeinsam::karte({{"art", zeile->art},
                           {"bytes", static_cast<std::int64_t>(daten->size())},
                           {"datei", ordner + "/" + name},
                           {"mime", zeile->mime},
                           {"sekunden", zeile->sekunden}});
}

std::expected<gemeinsam::Json, archiv::Fehler> Bruecke::medien(std::string_view chat, std::string_view id) {
  return medienMitFrist(*this, chat, id, kMedienFrist);
}

Antwort medienRoute(Bruecke& bruecke, Anfrage& anfrage) {
  std::string chat;
  std::string id;
  const bool lesbar = !leseJSON(anfrage, {{"chat", &chat}, {"id", &id}}).has_value();
  if (!lesbar || chat.empty() || id.empty()) {
    return fehler(400, "eingabe", "Chat und Nachricht fehlen.");
  }
  auto ergebnis = bruecke.medien(chat, id);
  if (!ergebnis) {
    if (archiv::istNichtGefunden(ergebnis.error())) {
      return fehler(404, "nicht-gefunden", "Diese Nachricht kenne ich nicht.");
    }
    return fehler(502, "medien", ergebnis.error().text);
  }
  return antworte(200, *ergebnis);
}

}  // namespace talsteg
