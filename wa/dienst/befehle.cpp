#include "wa/dienst/befehle.h"

#include <functional>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <openssl/evp.h>

#include "wa/proto/nachricht.pb.h"

namespace wa::dienst {

namespace {

Fehler eingabe(std::string text) { return {"eingabe", std::move(text)}; }

// Reads the fields of one request; the first problem is kept and later reads are skipped.
class Felder {
 public:
  explicit Felder(const Json& anfrage) : anfrage_(anfrage) {}

  const std::optional<Fehler>& fehler() const { return fehler_; }

  std::optional<std::string> text(const char* name, bool pflicht, bool leerErlaubt = true) {
    const Json* wert = finde(name, pflicht);
    if (!wert) return std::nullopt;
    if (!wert->is_string()) return falsch(name, "eine Zeichenkette");
    auto ergebnis = wert->get<std::string>();
    if (!leerErlaubt && ergebnis.empty()) {
      melde(fmt::format("Das Feld \"{}\" darf nicht leer sein.", name));
      return std::nullopt;
    }
    return ergebnis;
  }

  std::optional<std::int64_t> zahl(const char* name, bool pflicht, std::int64_t kleinste,
                                   std::int64_t groesste) {
    const Json* wert = finde(name, pflicht);
    if (!wert) return std::nullopt;
    if (!wert->is_number_integer()) return falsch(name, "eine ganze Zahl");
    if (wert->is_number_unsigned() &&
        wert->get<std::uint64_t>() > static_cast<std::uint64_t>(groesste)) {
      return ausserhalb(name, kleinste, groesste);
    }
    auto ergebnis = wert->get<std::int64_t>();
    if (ergebnis < kleinste || ergebnis > groesste) return ausserhalb(name, kleinste, groesste);
    return ergebnis;
  }

  std::optional<bool> wahrheit(const char* name) {
    const Json* wert = finde(name, false);
    if (!wert) return std::nullopt;
    if (!wert->is_boolean()) return falsch(name, "true oder false");
    return wert->get<bool>();
  }

  // A protobuf message given in its JSON mapping.
  template <typename Nachricht>
  std::optional<Nachricht> protobuf(const char* name, bool pflicht) {
    const Json* wert = finde(name, pflicht);
    if (!wert) return std::nullopt;
    if (!wert->is_object()) return falsch(name, "ein Objekt");
    Nachricht ergebnis;
    auto status = google::protobuf::util::JsonStringToMessage(wert->dump(), &ergebnis);
    if (!status.ok()) {
      melde(fmt::format("Das Feld \"{}\" ist keine gültige Nachricht: {}", name,
                        std::string(status.message())));
      return std::nullopt;
    }
    return ergebnis;
  }

  std::optional<std::string> base64(const char* name) {
    auto kodiert = text(name, true);
    if (!kodiert) return std::nullopt;
    std::string ohneLeerraum;
    for (char zeichen : *kodiert) {
      if (zeichen != '\n' && zeichen != '\r' && zeichen != ' ') ohneLeerraum.push_back(zeichen);
    }
    if (ohneLeerraum.size() % 4 != 0) return falsch(name, "gültiges Base64");
    std::string ergebnis(ohneLeerraum.size() / 4 * 3, '\0');
    int laenge = ohneLeerraum.empty()
                     ? 0
                     : EVP_DecodeBlock(reinterpret_cast<unsigned char*>(ergebnis.data()),
                                       reinterpret_cast<const unsigned char*>(ohneLeerraum.data()),
                                       static_cast<int>(ohneLeerraum.size()));
    if (laenge < 0) return falsch(name, "gültiges Base64");
    // EVP_DecodeBlock counts padding as zero bytes; drop them again.
    std::size_t auffuellung = 0;
    for (auto it = ohneLeerraum.rbegin(); it != ohneLeerraum.rend() && *it == '='; ++it) {
      ++auffuellung;
    }
    if (auffuellung > 2) return falsch(name, "gültiges Base64");
    ergebnis.resize(static_cast<std::size_t>(laenge) - auffuellung);
    return ergebnis;
  }

 private:
  const Json* finde(const char* name, bool pflicht) {
    if (fehler_) return nullptr;
    auto it = anfrage_.find(name);
    if (it == anfrage_.end() || it->is_null()) {
      if (pflicht) melde(fmt::format("Das Feld \"{}\" fehlt.", name));
      return nullptr;
    }
    return &*it;
  }

  std::nullopt_t falsch(const char* name, const char* art) {
    melde(fmt::format("Das Feld \"{}\" muss {} sein.", name, art));
    return std::nullopt;
  }

  std::nullopt_t ausserhalb(const char* name, std::int64_t kleinste, std::int64_t groesste) {
    melde(fmt::format("Das Feld \"{}\" muss zwischen {} und {} liegen.", name, kleinste,
                      groesste));
    return std::nullopt;
  }

  void melde(std::string text) {
    if (!fehler_) fehler_ = eingabe(std::move(text));
  }

  const Json& anfrage_;
  std::optional<Fehler> fehler_;
};

constexpr std::int64_t maxDauer = std::int64_t{365} * 24 * 3600 * 1000;  // one year in ms
constexpr std::int64_t maxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t minInt32 = std::numeric_limits<std::int32_t>::min();

bool nurZiffern(const std::string& text) {
  if (text.empty()) return false;
  for (char zeichen : text) {
    if (zeichen < '0' || zeichen > '9') return false;
  }
  return true;
}

using Leser = std::function<Befehl(Felder&)>;

const std::map<std::string, Leser, std::less<>>& leser() {
  static const std::map<std::string, Leser, std::less<>> tabelle = {
      {"konto",
       [](Felder& f) -> Befehl {
         KontoBefehl b;
         b.nummer = f.text("nummer", true, false).value_or("");
         b.name = f.text("name", false).value_or("");
         b.lid = f.text("lid", false).value_or("");
         return b;
       }},
      {"kontakt",
       [](Felder& f) -> Befehl {
         KontaktBefehl b;
         b.jid = f.text("jid", true, false).value_or("");
         b.vollerName = f.text("vollerName", false);
         b.vorname = f.text("vorname", false);
         b.firmenname = f.text("firmenname", false);
         b.pushName = f.text("pushName", false);
         return b;
       }},
      {"lid",
       [](Felder& f) -> Befehl {
         LidBefehl b;
         b.lid = f.text("lid", true, false).value_or("");
         b.pn = f.text("pn", true, false).value_or("");
         return b;
       }},
      {"gruppe",
       [](Felder& f) -> Befehl {
         GruppeBefehl b;
         b.jid = f.text("jid", true, false).value_or("");
         b.betreff = f.text("betreff", false).value_or("");
         b.verzoegerung = f.zahl("verzoegerung", false, 0, maxDauer).value_or(0);
         b.fehler = f.text("fehler", false, false);
         return b;
       }},
      {"qrTakt",
       [](Felder& f) -> Befehl {
         QrTaktBefehl b;
         b.erste = f.zahl("erste", false, 1, maxDauer).value_or(b.erste);
         b.weitere = f.zahl("weitere", false, 1, maxDauer).value_or(b.weitere);
         b.anzahl = f.zahl("anzahl", false, 1, 1000).value_or(b.anzahl);
         return b;
       }},
      {"qr", [](Felder&) -> Befehl { return QrBefehl{}; }},
      {"scannen",
       [](Felder& f) -> Befehl { return ScannenBefehl{f.text("code", false, false)}; }},
      {"qrEreignis",
       [](Felder& f) -> Befehl {
         QrEreignisBefehl b;
         b.name = f.text("name", true, false).value_or("");
         b.fehler = f.text("fehler", false);
         return b;
       }},
      {"nachricht",
       [](Felder& f) -> Befehl {
         NachrichtBefehl b;
         b.chat = f.text("chat", true, false).value_or("");
         b.absender = f.text("absender", false).value_or("");
         b.vonMir = f.wahrheit("vonMir").value_or(false);
         b.nachrichtId = f.text("nachrichtId", false).value_or("");
         b.pushName = f.text("pushName", false);
         b.zeit = f.zahl("zeit", false, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
         b.bearbeitet = f.wahrheit("bearbeitet").value_or(false);
         b.inhalt = f.protobuf<proto::Message>("inhalt", false);
         return b;
       }},
      {"verlauf",
       [](Felder& f) -> Befehl {
         return VerlaufBefehl{f.protobuf<proto::HistorySync>("payload", true).value_or(
             proto::HistorySync{})};
       }},
      {"audio",
       [](Felder& f) -> Befehl {
         AudioBefehl b;
         b.daten = f.base64("daten").value_or("");
         b.mimetype = f.text("mimetype", false).value_or("audio/ogg; codecs=opus");
         if (auto sekunden = f.zahl("sekunden", false, 0, std::numeric_limits<std::uint32_t>::max())) {
           b.sekunden = static_cast<std::uint32_t>(*sekunden);
         }
         b.ptt = f.wahrheit("ptt");
         b.kaputt = f.wahrheit("kaputt").value_or(false);
         return b;
       }},
      {"pushName",
       [](Felder& f) -> Befehl { return PushNameBefehl{f.text("name", true).value_or("")}; }},
      {"sperre",
       [](Felder& f) -> Befehl {
         SperreBefehl b;
         b.code = static_cast<std::int32_t>(f.zahl("code", true, minInt32, maxInt32).value_or(0));
         b.dauer = f.zahl("dauer", false, 0, maxDauer).value_or(0);
         return b;
       }},
      {"ersetzt", [](Felder&) -> Befehl { return ErsetztBefehl{}; }},
      {"veraltet", [](Felder&) -> Befehl { return VeraltetBefehl{}; }},
      {"abgelehnt",
       [](Felder& f) -> Befehl {
         return AbgelehntBefehl{
             static_cast<std::int32_t>(f.zahl("code", true, minInt32, maxInt32).value_or(0))};
       }},
      {"trennen",
       [](Felder& f) -> Befehl {
         return TrennenBefehl{f.zahl("sperrzeit", false, 0, maxDauer).value_or(0)};
       }},
      {"abmelden", [](Felder&) -> Befehl { return AbmeldenBefehl{}; }},
      {"abmeldenFehler",
       [](Felder& f) -> Befehl {
         return AbmeldenFehlerBefehl{f.text("fehler", true, false).value_or("")};
       }},
      {"sendenFehler",
       [](Felder& f) -> Befehl {
         SendenFehlerBefehl b;
         b.fehler = f.text("fehler", false, false);
         b.verzoegerung = f.zahl("verzoegerung", false, 0, maxDauer).value_or(0);
         return b;
       }},
      {"gesendet", [](Felder&) -> Befehl { return GesendetBefehl{}; }},
      {"zustand", [](Felder&) -> Befehl { return ZustandBefehl{}; }},
      {"zustellung",
       [](Felder& f) -> Befehl {
         return ZustellungBefehl{f.zahl("fenster", false, 1, 1000000),
                                 f.zahl("wiederholung", false, 1, maxDauer)};
       }},
  };
  return tabelle;
}

}  // namespace

std::expected<Befehl, Fehler> leseBefehl(const Json& anfrage) {
  if (!anfrage.is_object()) return std::unexpected(eingabe("Die Anfrage ist kein JSON-Objekt."));
  auto feld = anfrage.find("befehl");
  if (feld == anfrage.end()) {
    return std::unexpected(eingabe("Das Feld \"befehl\" fehlt."));
  }
  if (!feld->is_string()) {
    return std::unexpected(eingabe("Das Feld \"befehl\" muss eine Zeichenkette sein."));
  }
  const auto& name = feld->get_ref<const std::string&>();
  auto eintrag = leser().find(name);
  if (eintrag == leser().end()) {
    return std::unexpected(Fehler{"befehl", fmt::format("Unbekannter Befehl \"{}\".", name)});
  }
  Felder felder(anfrage);
  Befehl befehl = eintrag->second(felder);
  if (felder.fehler()) return std::unexpected(*felder.fehler());
  if (auto* konto = std::get_if<KontoBefehl>(&befehl)) {
    if (!nurZiffern(konto->nummer)) {
      return std::unexpected(eingabe("Die Nummer darf nur aus Ziffern bestehen."));
    }
    if (!konto->lid.empty() && !nurZiffern(konto->lid)) {
      return std::unexpected(eingabe("Die lid darf nur aus Ziffern bestehen."));
    }
  }
  if (auto* senden = std::get_if<SendenFehlerBefehl>(&befehl)) {
    if (!senden->fehler && senden->verzoegerung == 0) {
      return std::unexpected(eingabe("Es fehlt \"fehler\" oder \"verzoegerung\"."));
    }
  }
  return befehl;
}

Json alsJson(const google::protobuf::Message& nachricht) {
  std::string text;
  auto status = google::protobuf::util::MessageToJsonString(nachricht, &text);
  if (!status.ok()) return Json::object();
  return Json::parse(text, nullptr, false);
}

}  // namespace wa::dienst
