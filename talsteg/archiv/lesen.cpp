// The read routes GET /chats, GET /nachrichten and GET /suche: they only read the archive,
// connected or not.
#include <string>

#include "gemeinsam/utf8.h"
#include "talsteg/api/routen.h"
#include "talsteg/archiv/speicher.h"

namespace talsteg {

namespace {

std::string_view wert(const Anfrage& anfrage, std::string_view name) {
  return parameter(anfrage, name).value_or(std::string_view{});
}

Antwort speicherFehler(const archiv::Fehler& fehlerWert) {
  return fehler(500, "speicher", fehlerWert.text);
}

}  // namespace

Antwort chatsRoute(archiv::Speicher& speicher, Anfrage& anfrage) {
  const std::string_view suche = gemeinsam::trimme(wert(anfrage, "suche"));
  const std::int64_t limit = zahl(anfrage, "limit", 20, 100);
  auto chats = speicher.Chats(suche, limit);
  if (!chats) {
    return speicherFehler(chats.error());
  }
  return antworte(200, gemeinsam::karte({{"chats", archiv::alsJson(*chats)}}));
}

Antwort nachrichtenRoute(archiv::Speicher& speicher, Anfrage& anfrage) {
  const std::string_view chat = wert(anfrage, "chat");
  const std::int64_t vor = zahl64(anfrage, "vor");
  if (chat.empty()) {
    return fehler(400, "chat", "Chat fehlt.");
  }
  const std::int64_t limit = zahl(anfrage, "limit", 30, 200);
  auto nachrichten = speicher.Nachrichten(chat, vor, limit);
  if (!nachrichten) {
    return speicherFehler(nachrichten.error());
  }
  return antworte(200, gemeinsam::karte({{"nachrichten", archiv::alsJson(*nachrichten)}}));
}

Antwort sucheRoute(archiv::Speicher& speicher, Anfrage& anfrage) {
  const std::string_view q = gemeinsam::trimme(wert(anfrage, "q"));
  if (gemeinsam::codePunkte(q) < 2) {
    return fehler(400, "suche", "Suchwort zu kurz.");
  }
  const std::string_view chat = wert(anfrage, "chat");
  const std::int64_t limit = zahl(anfrage, "limit", 30, 100);
  auto nachrichten = speicher.Suche(q, chat, limit);
  if (!nachrichten) {
    return speicherFehler(nachrichten.error());
  }
  return antworte(200, gemeinsam::karte({{"nachrichten", archiv::alsJson(*nachrichten)}}));
}

}  // namespace talsteg
