// Bruecke: the one object of talsteg that ties the WhatsApp client, the two stores, the
// self-chat channel and the connection state together, and the dispatcher of the client's
// events. Built once by neueBruecke at start-up. Fixed fields are written before the HTTP
// server starts and only read afterwards; the parts that change (connection state, self-chat
// notes, task runners, stores) guard themselves. Any thread.
//
// Lifetimes: the members are declared so that nothing outlives what it calls. The client is
// declared last: its delivery threads call into every other part, and its destructor waits
// for the deliveries still running. The destructor first joins the erasures, then closes
// (schliessen: the client disconnects, the background tasks are joined, the stores close),
// and only then lets the client go.
//
// The methods are defined beside the part of the system they belong to:
//   bruecke/  start-up, state and event dispatch, linking and erasure
//   archiv/   intake, names and history import
//   ausgang/  sending, voice messages and the self-chat channel
// The route handlers are free functions (api/routen.h).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"
#include "talsteg/api/anfrage.h"
#include "talsteg/archiv/fehlerlauf.h"
#include "talsteg/archiv/hintergrund.h"
#include "talsteg/archiv/speicher.h"
#include "talsteg/bruecke/ende.h"
#include "talsteg/bruecke/verbindungsstand.h"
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
  Bruecke() = default;
  Bruecke(const Bruecke&) = delete;
  Bruecke& operator=(const Bruecke&) = delete;
  ~Bruecke();

  // --- fixed after start-up -------------------------------------------------------------
  std::string daten;                           // absolute data folder
  std::string token;                           // the API secret, at least 32 bytes
  std::string host;                            // "127.0.0.1:<bound port>"
  EndeKanal ende;  // exit codes for the main flow, room for two
  std::shared_ptr<wa::Container> container;
  std::unique_ptr<archiv::Speicher> speicher;
  std::unique_ptr<Selbst> selbst;

  // --- parts that guard themselves ------------------------------------------------------
  Verbindungsstand verbindung;  // what GET /status shows, the linking attempt, group queries
  Fehlerlauf schreibFehler;     // the current run of failed archive writes (archiv/)
  // Tasks that use the client and the stores: group subject queries, connection attempts,
  // the QR task. schliessen disconnects the client (which ends the QR channel and any
  // connection attempt) and then joins them, before the stores close.
  Hintergrund aufgaben;
  // Erasures started by a logout on the phone, and the delayed exit code of every erasure.
  // An erasure calls schliessen, so it runs beside `aufgaben`, never on it.
  Hintergrund loeschungen;

  // Declared last, destroyed first (after the destructor has closed the rest).
  std::unique_ptr<wa::Client> client;

  // --- bruecke/ -------------------------------------------------------------------------
  void setze(std::string_view status, std::string_view grund) { verbindung.setze(status, grund); }
  void kontoMerken();
  Zustand status();
  // True when the event is kept: the library may acknowledge it to the service.
  bool ereignis(const wa::Event& ereignis);
  // Disconnects the client, waits for the background tasks and closes both stores.
  // Idempotent; safe against concurrent calls. REQUIRES: not called from a task of `aufgaben`.
  void schliessen();
  // Starts a connection attempt of the linked device as a background task; a failed attempt
  // shows "getrennt" with the library's text.
  void verbindeImHintergrund();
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

  // --- ausgang/ -------------------------------------------------------------------------
  std::expected<gemeinsam::Json, std::string> senden(std::string_view chat, std::string_view text);
  // The error is archiv::nichtGefunden (passed through from the store) or a text.
  std::expected<gemeinsam::Json, archiv::Fehler> medien(std::string_view chat, std::string_view id);
  bool istSelbstChat(const wa::Jid& adresse);
  void selbstMerken(const wa::events::Message& ereignis);
};

}  // namespace talsteg
