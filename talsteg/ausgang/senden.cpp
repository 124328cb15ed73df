// POST /senden: a text to a person, a group or a hidden-number chat, archived as an own
// message once the service has accepted it.
#include "talsteg/ausgang/senden.h"

#include <string>

#include "gemeinsam/utf8.h"
#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

namespace {

constexpr std::size_t kHoechstZeichen = 4000;

bool gueltigesZiel(const wa::Result<wa::Jid>& adresse) {
  if (!adresse || adresse->user.empty()) {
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

void archiviereGesendet(archiv::Speicher& speicher, const wa::Jid& an, std::string_view absender,
                        const wa::SendResponse& antwort, std::string_view text) {
  const std::string jid = an.toString();
  const std::int64_t zeit = gemeinsam::unixMillis(antwort.timestamp);
  (void)speicher.Chat(jid, "", an.server == wa::GroupServer, zeit);
  archiv::Nachricht kopie;
  kopie.chat = jid;
  kopie.id = antwort.id;
  kopie.absender = std::string(absender);
  kopie.vonMir = true;
  kopie.zeit = zeit;
  kopie.text = std::string(text);
  (void)speicher.Nachricht(kopie, "", std::nullopt);
}

std::expected<gemeinsam::Json, std::string> sendenMitFrist(Bruecke& bruecke, std::string_view chat,
                                                           std::string_view text,
                                                           std::chrono::milliseconds frist) {
  const wa::Result<wa::Jid> ziel = wa::parseJid(chat);
  if (!gueltigesZiel(ziel)) {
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
  archiviereGesendet(*bruecke.speicher, *ziel, eigen ? eigen->user : "", *antwort, text);
  return gemeinsam::karte({{"id", antwort->id}, {"zeit", gemeinsam::unixMillis(antwort->timestamp)}});
}

std::expected<gemeinsam::Json, std::string> Bruecke::senden(std::string_view chat, std::string_view text) {
  return sendenMitFrist(*this, chat, text, kSendeFrist);
}

Antwort Bruecke::sendenRoute(Anfrage& anfrage) {
  std::string chat;
  std::string text;
  const bool lesbar = !leseJSON(anfrage, {{"chat", &chat}, {"text", &text}}).has_value();
  if (!lesbar || chat.empty() || gemeinsam::trimme(text).empty() ||
      gemeinsam::codePunkte(text) > kHoechstZeichen) {
    return fehler(400, "eingabe", "Chat und Text (bis 4000 Zeichen) fehlen.");
  }
  auto ergebnis = senden(chat, text);
  if (!ergebnis) {
    return fehler(502, "senden", ergebnis.error());
  }
  return antworte(200, *ergebnis);
}

}  // namespace talsteg
