// The control commands, carried out on the network thread against the phone's state and
// the open connections.
#include "gemeinsam/zeit.h"
#include "wa/dienst/audio.h"
#include "wa/dienst/zentrale.h"
#include "wa/dienst/zufall.h"

namespace wa::dienst {

namespace {

std::unexpected<Fehler> fehler(std::string wort, std::string text) {
  return std::unexpected(Fehler{std::move(wort), std::move(text)});
}

std::unexpected<Fehler> keinGeraet() {
  return fehler("kein-geraet", "Mit dem Konto ist kein Gerät verknüpft.");
}

std::unexpected<Fehler> nichtVerbunden() {
  return fehler("nicht-verbunden", "Kein Gerät ist angemeldet verbunden.");
}

}  // namespace

std::expected<Json, Fehler> Zentrale::fuehreAus(const Befehl& befehl) {
  return std::visit([this](const auto& einzeln) { return fuehre(einzeln); }, befehl);
}

Zentrale::Ergebnis Zentrale::fuehre(const KontoBefehl& befehl) {
  telefon_.konto = befehl;
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const KontaktBefehl& befehl) {
  proto::ServerFrame rahmen;
  auto* kontakt = rahmen.mutable_contact();
  kontakt->set_jid(befehl.jid);
  if (befehl.vollerName) kontakt->set_fullname(*befehl.vollerName);
  if (befehl.vorname) kontakt->set_firstname(*befehl.vorname);
  if (befehl.firmenname) kontakt->set_businessname(*befehl.firmenname);
  if (befehl.pushName) kontakt->set_pushname(*befehl.pushName);
  telefon_.kontakte[befehl.jid] = *kontakt;
  // Devices that are offline get the whole list with their next Connected.
  anAngemeldete(rahmen, false);
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const LidBefehl& befehl) {
  telefon_.lids[befehl.lid] = befehl.pn;
  proto::ServerFrame rahmen;
  rahmen.mutable_lidmapping()->set_lid(befehl.lid);
  rahmen.mutable_lidmapping()->set_pn(befehl.pn);
  anAngemeldete(rahmen, false);
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const GruppeBefehl& befehl) {
  telefon_.gruppen[befehl.jid] = Gruppe{befehl.betreff, befehl.verzoegerung, befehl.fehler};
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const QrTaktBefehl& befehl) {
  telefon_.qrTakt = befehl;
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const QrBefehl&) {
  Verbindung* verbindung = kopplung();
  if (!verbindung || verbindung->qrCode.empty()) {
    return fehler("kein-qr", "Es wird gerade kein QR-Code angezeigt.");
  }
  return Json{{"code", verbindung->qrCode}};
}

Zentrale::Ergebnis Zentrale::fuehre(const ScannenBefehl& befehl) {
  if (!telefon_.konto) {
    return fehler("kein-konto", "Vor dem Scannen muss ein Konto eingerichtet sein.");
  }
  Verbindung* verbindung = kopplung();
  if (!verbindung || verbindung->qrCode.empty()) {
    return fehler("kein-qr", "Es wird gerade kein QR-Code angezeigt.");
  }
  if (befehl.code && *befehl.code != verbindung->qrCode) {
    return fehler("falscher-code", "Der QR-Code ist nicht der gerade angezeigte.");
  }
  verbindung->qrUhr().cancel();
  verbindung->qrCode.clear();
  Geraet& geraet = telefon_.verknuepfe(verbindung->identitaet);
  proto::ServerFrame rahmen;
  auto* erfolg = rahmen.mutable_pairsuccess();
  erfolg->set_jid(geraet.jid);
  if (auto lid = telefon_.lidJid(); !lid.empty()) erfolg->set_lid(lid);
  erfolg->set_pushname(telefon_.konto->name);
  verbindung->sende(rahmen);
  melde(*verbindung, geraet);
  return Json{{"geraet", geraet.jid}};
}

Zentrale::Ergebnis Zentrale::fuehre(const QrEreignisBefehl& befehl) {
  Verbindung* verbindung = kopplung();
  if (!verbindung) return fehler("kein-qr", "Kein Gerät wartet auf einen QR-Code.");
  proto::ServerFrame rahmen;
  rahmen.mutable_qrevent()->set_name(befehl.name);
  if (befehl.fehler) rahmen.mutable_qrevent()->set_error(*befehl.fehler);
  verbindung->qrCode.clear();
  verbindung->sende(rahmen);
  verbindung->schliesseNachSenden();
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const NachrichtBefehl& befehl) {
  if (telefon_.geraete.empty()) return keinGeraet();
  proto::ServerFrame rahmen;
  auto* ereignis = rahmen.mutable_message();
  ereignis->set_chat(befehl.chat);
  std::string absender = befehl.absender;
  if (absender.empty()) {
    absender = befehl.vonMir && telefon_.konto ? telefon_.konto->nummer + "@s.whatsapp.net"
                                                : befehl.chat;
  }
  ereignis->set_sender(absender);
  ereignis->set_fromme(befehl.vonMir);
  std::string id = befehl.nachrichtId.empty() ? zufallHex(10) : befehl.nachrichtId;
  ereignis->set_id(id);
  if (befehl.pushName) ereignis->set_pushname(*befehl.pushName);
  ereignis->set_timestampms(befehl.zeit.value_or(gemeinsam::unixMillis(std::chrono::system_clock::now())));
  ereignis->set_isedit(befehl.bearbeitet);
  if (befehl.inhalt) *ereignis->mutable_message() = *befehl.inhalt;
  zustelle(rahmen);
  return Json{{"nachrichtId", id}};
}

Zentrale::Ergebnis Zentrale::fuehre(const VerlaufBefehl& befehl) {
  if (telefon_.geraete.empty()) return keinGeraet();
  proto::ServerFrame rahmen;
  *rahmen.mutable_historysync()->mutable_data() = befehl.payload;
  zustelle(rahmen);
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const AudioBefehl& befehl) {
  auto audio = legeAudioAb(befehl, medien_);
  if (!audio) return std::unexpected(audio.error());
  return Json{{"audioMessage", alsJson(*audio)}};
}

Zentrale::Ergebnis Zentrale::fuehre(const PushNameBefehl& befehl) {
  if (!telefon_.konto) return fehler("kein-konto", "Es ist kein Konto eingerichtet.");
  telefon_.konto->name = befehl.name;
  proto::ServerFrame rahmen;
  rahmen.mutable_pushname()->set_name(befehl.name);
  anAngemeldete(rahmen, false);
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const SperreBefehl& befehl) {
  proto::ServerFrame rahmen;
  rahmen.mutable_temporaryban()->set_code(befehl.code);
  rahmen.mutable_temporaryban()->set_expirems(befehl.dauer);
  if (anAngemeldete(rahmen, true) == 0) return nichtVerbunden();
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const ErsetztBefehl&) {
  proto::ServerFrame rahmen;
  rahmen.mutable_streamreplaced();
  if (anAngemeldete(rahmen, true) == 0) return nichtVerbunden();
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const VeraltetBefehl&) {
  proto::ServerFrame rahmen;
  rahmen.mutable_clientoutdated();
  bool zugestellt = anAlle(rahmen, true) > 0;
  // Nobody connected: the next connection attempt is told instead.
  if (!zugestellt) telefon_.veraltet = true;
  return Json{{"zugestellt", zugestellt}};
}

Zentrale::Ergebnis Zentrale::fuehre(const AbgelehntBefehl& befehl) {
  proto::ServerFrame rahmen;
  rahmen.mutable_connectfailure()->set_reason(befehl.code);
  bool zugestellt = anAlle(rahmen, true) > 0;
  if (!zugestellt) telefon_.abgelehnt = befehl.code;
  return Json{{"zugestellt", zugestellt}};
}

Zentrale::Ergebnis Zentrale::fuehre(const TrennenBefehl& befehl) {
  telefon_.gesperrtBis =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(befehl.sperrzeit);
  int getrennt = 0;
  for (auto& [nummer, verbindung] : verbindungen_) {
    if (verbindung->offen()) ++getrennt;
    verbindung->schliesse();
  }
  return Json{{"getrennt", getrennt}};
}

Zentrale::Ergebnis Zentrale::fuehre(const AbmeldenBefehl&) {
  if (telefon_.geraete.empty()) return keinGeraet();
  proto::ServerFrame rahmen;
  rahmen.mutable_loggedout()->set_onconnect(false);
  rahmen.mutable_loggedout()->set_reason(401);
  anAngemeldete(rahmen, true);
  telefon_.geraete.clear();
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const AbmeldenFehlerBefehl& befehl) {
  telefon_.abmeldenFehler = befehl.fehler;
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const SendenFehlerBefehl& befehl) {
  telefon_.sendenFehler = befehl;
  return Json::object();
}

Zentrale::Ergebnis Zentrale::fuehre(const GesendetBefehl&) {
  Json nachrichten = Json::array();
  for (const auto& eintrag : telefon_.gesendet) {
    nachrichten.push_back(Json{{"chat", eintrag.chat},
                               {"id", eintrag.id},
                               {"zeit", eintrag.zeit},
                               {"inhalt", alsJson(eintrag.inhalt)}});
  }
  return Json{{"nachrichten", std::move(nachrichten)}};
}

Zentrale::Ergebnis Zentrale::fuehre(const ZustandBefehl&) {
  bool verbunden = false;
  std::string geraet;
  for (const auto& [nummer, verbindung] : verbindungen_) {
    if (!verbindung->lebt()) continue;
    if (verbindung->phase != Verbindung::Phase::wartetAufHello) verbunden = true;
    if (verbindung->phase == Verbindung::Phase::angemeldet) geraet = verbindung->geraet;
  }
  bool angemeldet = !geraet.empty();
  if (geraet.empty() && !telefon_.geraete.empty()) geraet = telefon_.geraete.back().jid;
  return Json{{"verbunden", verbunden}, {"geraet", geraet}, {"angemeldet", angemeldet}};
}

Zentrale::Ergebnis Zentrale::fuehre(const ZustellungBefehl& befehl) {
  auto& takt = telefon_.zustellTakt;
  if (befehl.fenster) takt.fenster = static_cast<std::size_t>(*befehl.fenster);
  if (befehl.wiederholung) takt.wiederholung = std::chrono::milliseconds(*befehl.wiederholung);
  std::size_t ausstehend = 0;
  for (auto& geraet : telefon_.geraete) {
    ausstehend += geraet.ausstehend.anzahl();
    // A wider window lets more out at once.
    if (Verbindung* verbindung = angemeldet(geraet.jid)) sendeFaellige(*verbindung, geraet);
  }
  return Json{{"fenster", takt.fenster},
              {"wiederholung", takt.wiederholung.count()},
              {"ausstehend", ausstehend}};
}

}  // namespace wa::dienst
