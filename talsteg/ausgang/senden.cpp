// POST /senden: a text to a person, a group or a hidden-number chat, archived as an own
// message once the service has accepted it.
#include "talsteg/ausgang/senden.h"

#include <string>

#include "gemeinsam/utf8.h"
#include "gemeinsam/zeit.h"
#include "talsteg/api/routen.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/fehlerlog.h"

namespace talsteg {

namespace {

// Control characters (C0, DEL, C1 as UTF-8) and NUL belong to no address; the text would
// otherwise travel to the service and into the archive's chat list as it came.
bool mitSteuerzeichen(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      return true;
    }
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto folge = static_cast<unsigned char>(text[i + 1]);
      if (folge >= 0x80 && folge <= 0x9f) {
        return true;
      }
    }
  }
  return false;
}

bool gueltigesZiel(std::string_view text, const wa::Result<wa::Jid>& adresse) {
  if (mitSteuerzeichen(text) || !adresse || adresse->user.empty()) {
    return false;
  }
  const std::string& server = adresse->server;
  return server == wa::DefaultUserServer || server == wa::GroupServer ||
         server == wa::HiddenUserServer;
}

}  // namespace

std::expected<wa::SendResponse, std::string> sendeText(wa::Client& client, const wa::Jid& an,
                                                       std::string_view text,
                                                       std::chrono::milliseconds frist) {
  wa::proto::Message nachricht;
  nachricht.set_conversation(std::string(text));
  wa::Context kontext = wa::Context::withTimeout(frist);
  wa::Result<wa::SendResponse> antwort = client.sendMessage(kontext, an, nachricht);
  if (!antwort) {
    return std::unexpected(antwort.error().message);
  }
  return *antwort;
}

std::expected<void, archiv::Fehler> archiviereGesendet(archiv::Speicher& speicher,
                                                       const wa::Jid& an,
                                                       std::string_view absender,
                                                       const wa::SendResponse& antwort,
                                                       std::string_view text) {
  archiv::Nachricht kopie;
  kopie.chat = an.toString();
  kopie.id = antwort.id;
  kopie.absender = std::string(absender);
  kopie.vonMir = true;
  kopie.zeit = gemeinsam::unixMillis(antwort.timestamp);
  kopie.text = std::string(text);
  // This device chose the id just now, so a stored row of another sender under it is not
  // ours to overwrite: the archive keeps that row, as it does for a colliding delivery.
  if (auto r = speicher.ChatUndNachricht("", an.server == wa::GroupServer, kopie, "", std::nullopt);
      !r) {
    return std::unexpected(r.error());
  }
  return {};
}

void meldeFehlendeKopie(const std::expected<void, archiv::Fehler>& ergebnis, std::string_view id) {
  if (ergebnis || ergebnis.error().art == archiv::FehlerArt::geschlossen) {
    return;
  }
  // Unlike a delivered message, a sent one never comes again: every lost copy gets its line.
  fehlerLog("archiv")->errorf("Die gesendete Nachricht {} fehlt im Archiv: {}", id,
                              ergebnis.error().text);
}

std::expected<gemeinsam::Json, std::string> sendenMitFrist(Bruecke& bruecke, std::string_view chat,
                                                           std::string_view text,
                                                           std::chrono::milliseconds frist) {
  const wa::Result<wa::Jid> ziel = wa::parseJid(chat);
  if (!gueltigesZiel(chat, ziel)) {
    return std::unexpected("ungültiger Chat");
  }
  if (!bruecke.client->isConnected() || !bruecke.client->isLoggedIn()) {
    return std::unexpected("nicht verbunden");
  }
  auto antwort = sendeText(*bruecke.client, *ziel, text, frist);
  if (!antwort) {
    return std::unexpected(antwort.error());
  }
  std::shared_ptr<wa::Device> geraet = bruecke.client->store();
  std::optional<wa::Jid> eigen = geraet ? geraet->id() : std::nullopt;
  meldeFehlendeKopie(
      archiviereGesendet(*bruecke.speicher, *ziel, eigen ? eigen->user : "", *antwort, text),
      antwort->id);
  return gemeinsam::karte({{"id", antwort->id}, {"zeit", gemeinsam::unixMillis(antwort->timestamp)}});
}

std::expected<gemeinsam::Json, std::string> Bruecke::senden(std::string_view chat, std::string_view text) {
  return sendenMitFrist(*this, chat, text, kSendeFrist);
}

Antwort sendenRoute(Bruecke& bruecke, Anfrage& anfrage) {
  std::string chat;
  std::string text;
  const bool lesbar = !leseJSON(anfrage, {{"chat", &chat}, {"text", &text}}).has_value();
  if (!lesbar || chat.empty() || gemeinsam::trimme(text).empty() ||
      gemeinsam::codePunkte(text) > kHoechstZeichen) {
    return fehler(400, "eingabe", "Chat und Text (bis 4000 Zeichen) fehlen.");
  }
  auto ergebnis = bruecke.senden(chat, text);
  if (!ergebnis) {
    return fehler(502, "senden", ergebnis.error());
  }
  return antworte(200, *ergebnis);
}

}  // namespace talsteg
