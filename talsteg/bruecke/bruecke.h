// Bruecke: the one object of talsteg that ties the WhatsApp client, the two stores, the
// self-chat channel and the connection state together. Built once by neueBruecke at start-up
// and alive until the process ends. Fixed fields are written before the HTTP server starts and
// only read afterwards; `mu` guards zustand, anmeldung and gruppenFrage. Any thread.
//
// The methods are defined beside the part of the system they belong to:
//   bruecke/  start-up, state and event dispatch, linking and erasure
//   api/      routes and the GET /status handler
//   archiv/   intake, names, history import and the read routes
//   ausgang/  sending, voice messages and the self-chat channel
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"
#include "talsteg/api/anfrage.h"
#include "talsteg/archiv/fehlerlauf.h"
#include "talsteg/archiv/hintergrund.h"
#include "talsteg/archiv/speicher.h"
#include "talsteg/bruecke/ende.h"
#include "talsteg/bruecke/zustand.h"
#include "wa/client.h"
#include "wa/store.h"

namespace talsteg {

class Selbst;

// What intake did with a message: stored (or one the archive skips), not stored (it comes
// again), or left alone because its (chat, id) belongs to another sender's stored row (kept,
// so it is acknowledged, and passed nowhere).
enum class Aufnahme { gespeichert, nochmal, fremd };

class Bruecke {
 public:
  ~Bruecke();

  // --- fixed after start-up -------------------------------------------------------------
  std::string daten;                           // absolute data folder
  std::string token;                           // the API secret, at least 32 bytes
  std::string host;                            // "127.0.0.1:<bound port>"
  std::unique_ptr<wa::Client> client;
  std::shared_ptr<wa::Container> container;
  std::unique_ptr<archiv::Speicher> speicher;
  std::unique_ptr<Selbst> selbst;

  // --- guarded by mu --------------------------------------------------------------------
  std::mutex mu;
  Zustand zustand;
  bool anmeldung = false;
  std::set<std::string> gruppenFrage;

  EndeKanal ende;  // exit codes for the main flow, room for two
  Fehlerlauf schreibFehler;  // the current run of failed archive writes (archiv/)

  // The group subject queries (archiv/). Declared last, so it is destroyed first: its
  // destructor joins the queries still running while client and speicher are alive.
  // schliessen calls aufgaben.warte() before it releases client or speicher.
  Hintergrund aufgaben;

  // --- bruecke/ -------------------------------------------------------------------------
  void setze(std::string_view status, std::string_view grund);
  void kontoMerken();
  Zustand status();
  // True when the event is kept: the library may acknowledge it to the service.
  bool ereignis(const wa::Event& ereignis);
  void schliessen();
  std::expected<void, std::string> anmelden();
  bool allesLoeschen(bool serverAbmelden, std::string_view grund);

  // --- archiv/ --------------------------------------------------------------------------
  Aufnahme speichereNachricht(const wa::events::Message& ereignis, std::string_view name);
  // True for a successful store write; a failed one starts or continues a run of failures,
  // whose first write is reported on standard error.
  bool geschrieben(const std::expected<void, archiv::Fehler>& ergebnis);
  wa::Jid aufloesen(const wa::Jid& adresse);
  std::string kontaktName(const wa::Jid& adresse, std::string_view pushName);
  void gruppenName(const wa::Jid& gruppe);
  bool verlauf(const wa::events::HistorySync& ereignis);
  Antwort chatsRoute(Anfrage& anfrage);
  Antwort nachrichtenRoute(Anfrage& anfrage);
  Antwort sucheRoute(Anfrage& anfrage);

  // --- ausgang/ -------------------------------------------------------------------------
  std::expected<gemeinsam::Json, std::string> senden(std::string_view chat, std::string_view text);
  Antwort sendenRoute(Anfrage& anfrage);
  // The error is archiv::nichtGefunden (passed through from the store) or a text.
  std::expected<gemeinsam::Json, archiv::Fehler> medien(std::string_view chat, std::string_view id);
  Antwort medienRoute(Anfrage& anfrage);
  bool istSelbstChat(const wa::Jid& adresse);
  void selbstMerken(const wa::events::Message& ereignis);
  Antwort selbstListe(Anfrage& anfrage);
  Antwort selbstSenden(Anfrage& anfrage);
};

}  // namespace talsteg
