// The commands of wa-dienst's control protocol as plain records, and reading one from the
// fields of a control request (type checks, defaults, protobuf JSON of contents).
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "gemeinsam/json.h"
#include "wa/proto/nachricht.pb.h"

namespace wa::dienst {

using gemeinsam::Json;

// A failed request: a failure word for programs and a German sentence for people.
struct Fehler {
  std::string wort;
  std::string text;
};

struct KontoBefehl {
  std::string nummer;
  std::string name;
  std::string lid;
};

struct KontaktBefehl {
  std::string jid;
  std::optional<std::string> vollerName, vorname, firmenname, pushName;
};

struct LidBefehl {
  std::string lid;
  std::string pn;
};

struct GruppeBefehl {
  std::string jid;
  std::string betreff;
  std::int64_t verzoegerung = 0;
  std::optional<std::string> fehler;
};

struct QrTaktBefehl {
  std::int64_t erste = 60000;
  std::int64_t weitere = 20000;
  std::int64_t anzahl = 6;
};

struct QrBefehl {};

struct ScannenBefehl {
  std::optional<std::string> code;
};

struct QrEreignisBefehl {
  std::string name;
  std::optional<std::string> fehler;
};

struct NachrichtBefehl {
  std::string chat;
  std::string absender;
  bool vonMir = false;
  std::string nachrichtId;  // empty: the service makes one
  std::optional<std::string> pushName;
  std::optional<std::int64_t> zeit;  // absent: now
  bool bearbeitet = false;
  std::optional<proto::Message> inhalt;  // absent: an event without content
};

struct VerlaufBefehl {
  proto::HistorySync payload;
};

struct AudioBefehl {
  std::string daten;  // decoded bytes
  std::string mimetype;
  std::optional<std::uint32_t> sekunden;
  std::optional<bool> ptt;
  bool kaputt = false;
};

struct PushNameBefehl {
  std::string name;
};

struct SperreBefehl {
  std::int32_t code = 0;
  std::int64_t dauer = 0;
};

struct ErsetztBefehl {};
struct VeraltetBefehl {};

struct AbgelehntBefehl {
  std::int32_t code = 0;
};

struct TrennenBefehl {
  std::int64_t sperrzeit = 0;
};

struct AbmeldenBefehl {};

struct AbmeldenFehlerBefehl {
  std::string fehler;
};

struct SendenFehlerBefehl {
  std::optional<std::string> fehler;
  std::int64_t verzoegerung = 0;
};

struct GesendetBefehl {};
struct ZustandBefehl {};

// Sets the delivery timing (fields left out keep their value) and reports it with the number
// of items the devices have not acknowledged.
struct ZustellungBefehl {
  std::optional<std::int64_t> fenster;
  std::optional<std::int64_t> wiederholung;
};

using Befehl =
    std::variant<KontoBefehl, KontaktBefehl, LidBefehl, GruppeBefehl, QrTaktBefehl, QrBefehl,
                 ScannenBefehl, QrEreignisBefehl, NachrichtBefehl, VerlaufBefehl, AudioBefehl,
                 PushNameBefehl, SperreBefehl, ErsetztBefehl, VeraltetBefehl, AbgelehntBefehl,
                 TrennenBefehl, AbmeldenBefehl, AbmeldenFehlerBefehl, SendenFehlerBefehl,
                 GesendetBefehl, ZustandBefehl, ZustellungBefehl>;

// Reads the command named by the request's "befehl" from its other fields. Errors: "befehl"
// for an unknown name, "eingabe" for a missing or mistyped field.
std::expected<Befehl, Fehler> leseBefehl(const Json& anfrage);

// The protobuf JSON form of a message as a JSON value (bytes in Base64, 64-bit integers as
// strings, unset fields left out).
Json alsJson(const google::protobuf::Message& nachricht);

}  // namespace wa::dienst
