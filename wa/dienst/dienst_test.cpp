// wa-dienst over loopback: a real service object, control requests through the control
// protocol, and raw frames from a tiny client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <google/protobuf/util/json_util.h>

#include "wa/dienst/dienst.h"
#include "wa/dienst/rahmen.h"
#include "wa/dienst/steuerung.h"
#include "wa/dienst/testklient.h"
#include "wa/media.h"

namespace wa::dienst {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

const std::string schluessel(32, 'k');

class DienstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gestartet = Dienst::starte(0);
    ASSERT_TRUE(gestartet) << gestartet.error();
    dienst_ = std::move(*gestartet);
  }

  // Sends one control request through the control protocol; returns the parsed reply.
  Json befehl(const Json& anfrage) {
    auto zeile = bearbeiteZeile(anfrage.dump(), [this](const Befehl& b) {
      return dienst_->fuehreAus(b);
    });
    return Json::parse(zeile);
  }

  void ok(const Json& anfrage) {
    auto antwort = befehl(anfrage);
    ASSERT_EQ(antwort["ok"], true) << antwort.dump();
  }

  std::unique_ptr<TestKlient> klient() { return std::make_unique<TestKlient>(dienst_->port()); }

  proto::ServerFrame naechster(TestKlient& k, proto::ServerFrame::BodyCase art) {
    auto rahmen = k.empfange();
    EXPECT_TRUE(rahmen) << "kein Rahmen, geschlossen=" << k.geschlossen();
    if (!rahmen) return {};
    EXPECT_EQ(rahmen->body_case(), art) << rahmen->DebugString();
    return *rahmen;
  }

  // Links a device through the QR flow; returns its JID. The client stays logged in.
  std::string verknuepfe(TestKlient& k) {
    ok({{"befehl", "konto"}, {"nummer", "4915100"}, {"name", "Ich"}, {"lid", "777"}});
    k.hello("", schluessel);
    naechster(k, proto::ServerFrame::kPairingStarted);
    naechster(k, proto::ServerFrame::kQrCode);
    auto antwort = befehl({{"befehl", "scannen"}});
    EXPECT_EQ(antwort["ok"], true) << antwort.dump();
    naechster(k, proto::ServerFrame::kPairSuccess);
    naechster(k, proto::ServerFrame::kConnected);
    return antwort.value("geraet", "");
  }

  std::unique_ptr<Dienst> dienst_;
};

TEST_F(DienstTest, QrCodesFolgenDemTaktUndEndenMitTimeout) {
  ok({{"befehl", "qrTakt"}, {"erste", 150}, {"weitere", 60}, {"anzahl", 3}});
  auto k = klient();
  k->hello("", schluessel);
  naechster(*k, proto::ServerFrame::kPairingStarted);
  std::vector<std::string> codes;
  std::vector<std::int64_t> gueltig;
  for (int i = 0; i < 3; ++i) {
    auto code = naechster(*k, proto::ServerFrame::kQrCode);
    codes.push_back(code.qrcode().code());
    gueltig.push_back(code.qrcode().timeoutms());
    if (i == 0) {
      EXPECT_EQ(befehl({{"befehl", "qr"}})["code"], codes[0]);
    }
  }
  EXPECT_THAT(gueltig, ::testing::ElementsAre(150, 60, 60));
  EXPECT_NE(codes[0], codes[1]);
  EXPECT_NE(codes[1], codes[2]);
  EXPECT_THAT(codes[0], ::testing::StartsWith("2@"));
  auto ende = naechster(*k, proto::ServerFrame::kQrEvent);
  EXPECT_EQ(ende.qrevent().name(), "timeout");
  EXPECT_TRUE(k->wirdGeschlossen());
  EXPECT_EQ(befehl({{"befehl", "qr"}})["fehler"], "kein-qr");
}

TEST_F(DienstTest, ScannenVerknuepftMitKontaktenUndZuordnungen) {
  auto k = klient();
  k->hello("", schluessel);
  naechster(*k, proto::ServerFrame::kPairingStarted);
  naechster(*k, proto::ServerFrame::kQrCode);
  EXPECT_EQ(befehl({{"befehl", "scannen"}})["fehler"], "kein-konto");
  ok({{"befehl", "konto"}, {"nummer", "4915100"}, {"name", "Ich"}, {"lid", "777"}});
  ok({{"befehl", "kontakt"}, {"jid", "4917@s.whatsapp.net"}, {"vollerName", "Anna Berg"}});
  ok({{"befehl", "lid"}, {"lid", "555@lid"}, {"pn", "4917@s.whatsapp.net"}});
  EXPECT_EQ(befehl({{"befehl", "scannen"}, {"code", "2@falsch"}})["fehler"], "falscher-code");
  EXPECT_EQ(befehl({{"befehl", "zustand"}}),
            Json({{"ok", true}, {"verbunden", true}, {"geraet", ""}, {"angemeldet", false}}));

  auto antwort = befehl({{"befehl", "scannen"}, {"code", befehl({{"befehl", "qr"}})["code"]}});
  EXPECT_EQ(antwort["geraet"], "4915100:1@s.whatsapp.net");
  auto erfolg = naechster(*k, proto::ServerFrame::kPairSuccess).pairsuccess();
  EXPECT_EQ(erfolg.jid(), "4915100:1@s.whatsapp.net");
  EXPECT_EQ(erfolg.lid(), "777@lid");
  EXPECT_EQ(erfolg.pushname(), "Ich");
  auto verbunden = naechster(*k, proto::ServerFrame::kConnected).connected();
  EXPECT_EQ(verbunden.pushname(), "Ich");
  EXPECT_EQ(verbunden.lid(), "777@lid");
  ASSERT_EQ(verbunden.contacts_size(), 1);
  EXPECT_EQ(verbunden.contacts(0).fullname(), "Anna Berg");
  EXPECT_FALSE(verbunden.contacts(0).has_firstname());
  ASSERT_EQ(verbunden.lidmappings_size(), 1);
  EXPECT_EQ(verbunden.lidmappings(0).pn(), "4917@s.whatsapp.net");
  EXPECT_EQ(befehl({{"befehl", "zustand"}}),
            Json({{"ok", true},
                  {"verbunden", true},
                  {"geraet", "4915100:1@s.whatsapp.net"},
                  {"angemeldet", true}}));
  // No code is shown any more once the device is linked.
  EXPECT_EQ(befehl({{"befehl", "qr"}})["fehler"], "kein-qr");
}

TEST_F(DienstTest, WiederverbindenBekommtZustandUndWarteschlangeInReihenfolge) {
  auto erster = klient();
  auto jid = verknuepfe(*erster);
  erster->schliesse();
  std::this_thread::sleep_for(50ms);
  ok({{"befehl", "kontakt"}, {"jid", "4918@s.whatsapp.net"}, {"vorname", "Bo"}});
  ok({{"befehl", "nachricht"}, {"chat", "4918@s.whatsapp.net"}, {"nachrichtId", "A1"},
      {"zeit", 1700000000123}, {"inhalt", {{"conversation", "eins"}}}});
  ok({{"befehl", "nachricht"}, {"chat", "4918@s.whatsapp.net"}, {"nachrichtId", "A2"},
      {"absender", "4918:2@s.whatsapp.net"}, {"bearbeitet", true}});
  ok({{"befehl", "verlauf"},
      {"payload", {{"conversations", {{{"id", "4918@s.whatsapp.net"}, {"name", "Bo"}}}}}}});
  EXPECT_EQ(befehl({{"befehl", "zustand"}})["verbunden"], false);

  auto zweiter = klient();
  zweiter->hello(jid, schluessel);
  auto verbunden = naechster(*zweiter, proto::ServerFrame::kConnected).connected();
  ASSERT_EQ(verbunden.contacts_size(), 1);
  EXPECT_EQ(verbunden.contacts(0).firstname(), "Bo");
  auto eins = naechster(*zweiter, proto::ServerFrame::kMessage).message();
  EXPECT_EQ(eins.id(), "A1");
  EXPECT_EQ(eins.sender(), "4918@s.whatsapp.net");
  EXPECT_EQ(eins.timestampms(), 1700000000123);
  EXPECT_EQ(eins.message().conversation(), "eins");
  auto zwei = naechster(*zweiter, proto::ServerFrame::kMessage).message();
  EXPECT_EQ(zwei.id(), "A2");
  EXPECT_EQ(zwei.sender(), "4918:2@s.whatsapp.net");
  EXPECT_TRUE(zwei.isedit());
  EXPECT_FALSE(zwei.has_message());
  auto verlauf = naechster(*zweiter, proto::ServerFrame::kHistorySync).historysync();
  EXPECT_EQ(verlauf.data().conversations(0).name(), "Bo");

  // While connected, events arrive at once.
  ok({{"befehl", "pushName"}, {"name", "Neu"}});
  EXPECT_EQ(naechster(*zweiter, proto::ServerFrame::kPushName).pushname().name(), "Neu");
  ok({{"befehl", "lid"}, {"lid", "9@lid"}, {"pn", "4918@s.whatsapp.net"}});
  EXPECT_EQ(naechster(*zweiter, proto::ServerFrame::kLidMapping).lidmapping().lid(), "9@lid");
}

TEST_F(DienstTest, UnbekanntesGeraetOderFremderSchluesselWirdAbgemeldet) {
  auto k = klient();
  auto jid = verknuepfe(*k);
  for (auto [geraet, key] : {std::pair{std::string("4915100:9@s.whatsapp.net"), schluessel},
                             std::pair{jid, std::string(32, 'x')}}) {
    auto fremd = klient();
    fremd->hello(geraet, key);
    auto abgemeldet = naechster(*fremd, proto::ServerFrame::kLoggedOut).loggedout();
    EXPECT_TRUE(abgemeldet.onconnect()) << geraet;
    EXPECT_TRUE(fremd->wirdGeschlossen());
  }
  // The linked device was not disturbed.
  EXPECT_EQ(befehl({{"befehl", "zustand"}})["angemeldet"], true);
}

TEST_F(DienstTest, ZweiteVerbindungDesGeraetsErsetztDieErste) {
  auto erster = klient();
  auto jid = verknuepfe(*erster);
  auto zweiter = klient();
  zweiter->hello(jid, schluessel);
  naechster(*zweiter, proto::ServerFrame::kConnected);
  naechster(*erster, proto::ServerFrame::kStreamReplaced);
  EXPECT_TRUE(erster->wirdGeschlossen());
}

TEST_F(DienstTest, SendenWirdAufgezeichnetUndFehlerGeltenEinmal) {
  auto k = klient();
  verknuepfe(*k);
  auto anfrage = k->sendeNachricht("4917@s.whatsapp.net", "Hallo");
  auto antwort = naechster(*k, proto::ServerFrame::kResponse);
  EXPECT_EQ(antwort.requestid(), anfrage);
  EXPECT_FALSE(antwort.response().has_error());
  EXPECT_THAT(antwort.response().id(), MatchesRegex("[0-9A-F]{20}"));
  auto gesendet = befehl({{"befehl", "gesendet"}})["nachrichten"];
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(gesendet[0], Json({{"chat", "4917@s.whatsapp.net"},
                               {"id", antwort.response().id()},
                               {"zeit", antwort.response().timestampms()},
                               {"inhalt", {{"conversation", "Hallo"}}}}));

  ok({{"befehl", "sendenFehler"}, {"fehler", "server error 500"}});
  k->sendeNachricht("4917@s.whatsapp.net", "geht nicht");
  EXPECT_EQ(naechster(*k, proto::ServerFrame::kResponse).response().error(), "server error 500");
  k->sendeNachricht("4917@s.whatsapp.net", "geht wieder");
  EXPECT_FALSE(naechster(*k, proto::ServerFrame::kResponse).response().has_error());
  EXPECT_EQ(befehl({{"befehl", "gesendet"}})["nachrichten"].size(), 2u);
}

TEST_F(DienstTest, VerzoegerteAntwortenHaltenNichtsAuf) {
  auto k = klient();
  verknuepfe(*k);
  ok({{"befehl", "gruppe"}, {"jid", "1-2@g.us"}, {"betreff", "Familie"}});
  ok({{"befehl", "sendenFehler"}, {"verzoegerung", 400}});
  auto spaet = k->sendeNachricht("4917@s.whatsapp.net", "spät");
  auto gruppe = k->fragGruppe("1-2@g.us");
  // The group answer and a control request come while the send answer is still held back.
  EXPECT_EQ(befehl({{"befehl", "zustand"}})["angemeldet"], true);
  auto erste = naechster(*k, proto::ServerFrame::kResponse);
  EXPECT_EQ(erste.requestid(), gruppe);
  EXPECT_EQ(erste.response().subject(), "Familie");
  auto zweite = naechster(*k, proto::ServerFrame::kResponse);
  EXPECT_EQ(zweite.requestid(), spaet);
  EXPECT_FALSE(zweite.response().id().empty());
}

TEST_F(DienstTest, GruppenAnfragen) {
  auto k = klient();
  verknuepfe(*k);
  ok({{"befehl", "gruppe"}, {"jid", "1@g.us"}, {"betreff", "Verein"}});
  ok({{"befehl", "gruppe"}, {"jid", "2@g.us"}, {"fehler", "forbidden"}});
  ok({{"befehl", "gruppe"}, {"jid", "3@g.us"}, {"betreff", "Spät"}, {"verzoegerung", 100}});
  struct Fall {
    std::string jid, betreff, fehler;
  };
  for (const auto& fall : {Fall{"1@g.us", "Verein", ""}, Fall{"2@g.us", "", "forbidden"},
                           Fall{"3@g.us", "Spät", ""}, Fall{"9@g.us", "", "group not found: 9@g.us"}}) {
    auto id = k->fragGruppe(fall.jid);
    auto antwort = naechster(*k, proto::ServerFrame::kResponse);
    EXPECT_EQ(antwort.requestid(), id);
    EXPECT_EQ(antwort.response().subject(), fall.betreff) << fall.jid;
    EXPECT_EQ(antwort.response().error(), fall.fehler) << fall.jid;
  }
}

TEST_F(DienstTest, TrennenSperrtWiederverbindenFuerDieSperrzeit) {
  auto k = klient();
  auto jid = verknuepfe(*k);
  auto antwort = befehl({{"befehl", "trennen"}, {"sperrzeit", 300}});
  EXPECT_EQ(antwort["getrennt"], 1);
  EXPECT_TRUE(k->wirdGeschlossen());
  auto abgewiesen = klient();
  abgewiesen->hello(jid, schluessel);
  EXPECT_FALSE(abgewiesen->empfange());
  EXPECT_TRUE(abgewiesen->geschlossen());
  std::this_thread::sleep_for(350ms);
  auto wieder = klient();
  wieder->hello(jid, schluessel);
  naechster(*wieder, proto::ServerFrame::kConnected);
}

TEST_F(DienstTest, EreignisseBeendenDieVerbindung) {
  struct Fall {
    Json befehl;
    proto::ServerFrame::BodyCase art;
  };
  const Fall faelle[] = {
      {{{"befehl", "sperre"}, {"code", 101}, {"dauer", 60000}}, proto::ServerFrame::kTemporaryBan},
      {{{"befehl", "ersetzt"}}, proto::ServerFrame::kStreamReplaced},
      {{{"befehl", "veraltet"}}, proto::ServerFrame::kClientOutdated},
      {{{"befehl", "abgelehnt"}, {"code", 403}}, proto::ServerFrame::kConnectFailure},
      {{{"befehl", "abmelden"}}, proto::ServerFrame::kLoggedOut},
  };
  std::string jid;
  for (const auto& fall : faelle) {
    auto k = klient();
    if (jid.empty()) {
      jid = verknuepfe(*k);
    } else {
      k->hello(jid, schluessel);
      naechster(*k, proto::ServerFrame::kConnected);
    }
    ok(fall.befehl);
    auto rahmen = naechster(*k, fall.art);
    EXPECT_TRUE(k->wirdGeschlossen()) << fall.befehl.dump();
    if (fall.art == proto::ServerFrame::kTemporaryBan) {
      EXPECT_EQ(rahmen.temporaryban().code(), 101);
      EXPECT_EQ(rahmen.temporaryban().expirems(), 60000);
    }
    if (fall.art == proto::ServerFrame::kConnectFailure) {
      EXPECT_EQ(rahmen.connectfailure().reason(), 403);
    }
    if (fall.art == proto::ServerFrame::kLoggedOut) {
      EXPECT_FALSE(rahmen.loggedout().onconnect());
    }
  }
  // After "abmelden" the device is gone on the service.
  auto k = klient();
  k->hello(jid, schluessel);
  EXPECT_TRUE(naechster(*k, proto::ServerFrame::kLoggedOut).loggedout().onconnect());
  EXPECT_EQ(befehl({{"befehl", "abmelden"}})["fehler"], "kein-geraet");
  EXPECT_EQ(befehl({{"befehl", "nachricht"}, {"chat", "1@s.whatsapp.net"}})["fehler"],
            "kein-geraet");
}

TEST_F(DienstTest, OhneVerbindungWartenAblehnungUndVeraltetAufDenNaechstenVersuch) {
  auto k = klient();
  auto jid = verknuepfe(*k);
  k->schliesse();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(befehl({{"befehl", "sperre"}, {"code", 101}})["fehler"], "nicht-verbunden");
  EXPECT_EQ(befehl({{"befehl", "ersetzt"}})["fehler"], "nicht-verbunden");
  EXPECT_EQ(befehl({{"befehl", "abgelehnt"}, {"code", 405}})["zugestellt"], false);
  auto erster = klient();
  erster->hello(jid, schluessel);
  EXPECT_EQ(naechster(*erster, proto::ServerFrame::kConnectFailure).connectfailure().reason(), 405);
  EXPECT_TRUE(erster->wirdGeschlossen());
  EXPECT_EQ(befehl({{"befehl", "veraltet"}})["zugestellt"], false);
  auto zweiter = klient();
  zweiter->hello(jid, schluessel);
  naechster(*zweiter, proto::ServerFrame::kClientOutdated);
  EXPECT_TRUE(zweiter->wirdGeschlossen());
  // Both were one-off answers: the next attempt is let in.
  auto dritter = klient();
  dritter->hello(jid, schluessel);
  naechster(*dritter, proto::ServerFrame::kConnected);
}

TEST_F(DienstTest, AbmeldenAufWunschDesGeraets) {
  auto k = klient();
  auto jid = verknuepfe(*k);
  ok({{"befehl", "abmeldenFehler"}, {"fehler", "logout refused"}});
  proto::ClientFrame abmelden;
  abmelden.set_requestid(7);
  abmelden.mutable_logout();
  k->sende(abmelden);
  EXPECT_EQ(naechster(*k, proto::ServerFrame::kResponse).response().error(), "logout refused");
  abmelden.set_requestid(8);
  k->sende(abmelden);
  auto antwort = naechster(*k, proto::ServerFrame::kResponse);
  EXPECT_EQ(antwort.requestid(), 8u);
  EXPECT_FALSE(antwort.response().has_error());
  EXPECT_TRUE(k->wirdGeschlossen());
  auto wieder = klient();
  wieder->hello(jid, schluessel);
  EXPECT_TRUE(naechster(*wieder, proto::ServerFrame::kLoggedOut).loggedout().onconnect());
}

TEST_F(DienstTest, QrEreignisSchliesstDenKanal) {
  auto k = klient();
  k->hello("", schluessel);
  naechster(*k, proto::ServerFrame::kPairingStarted);
  naechster(*k, proto::ServerFrame::kQrCode);
  ok({{"befehl", "qrEreignis"}, {"name", "error"}, {"fehler", "scan failed"}});
  auto ereignis = naechster(*k, proto::ServerFrame::kQrEvent).qrevent();
  EXPECT_EQ(ereignis.name(), "error");
  EXPECT_EQ(ereignis.error(), "scan failed");
  EXPECT_TRUE(k->wirdGeschlossen());
  EXPECT_EQ(befehl({{"befehl", "qrEreignis"}, {"name", "error"}})["fehler"], "kein-qr");
}

TEST_F(DienstTest, AnfrageVorDerAnmeldungWirdAbgewiesen) {
  auto k = klient();
  k->hello("", schluessel);
  naechster(*k, proto::ServerFrame::kPairingStarted);
  naechster(*k, proto::ServerFrame::kQrCode);
  auto id = k->sendeNachricht("1@s.whatsapp.net", "zu früh");
  auto antwort = naechster(*k, proto::ServerFrame::kResponse);
  EXPECT_EQ(antwort.requestid(), id);
  EXPECT_EQ(antwort.response().error(), "not logged in");
}

std::string kopf(std::uint32_t laenge) {
  std::string ergebnis;
  for (int verschiebung = 24; verschiebung >= 0; verschiebung -= 8) {
    ergebnis.push_back(static_cast<char>((laenge >> verschiebung) & 0xff));
  }
  return ergebnis;
}

TEST_F(DienstTest, KaputteRahmenBeendenNurIhreVerbindung) {
  auto k = klient();
  auto jid = verknuepfe(*k);
  proto::ClientFrame ohneInhalt;
  ohneInhalt.set_requestid(3);
  proto::ClientFrame anfrageZuerst;
  anfrageZuerst.mutable_logout();
  struct Fall {
    const char* name;
    std::string bytes;
    bool danachZu;  // the client closes its end after writing
  };
  const Fall faelle[] = {
      {"zu gross", kopf(maxRahmen + 1), false},
      {"unlesbar", kopf(3) + "\xff\xff\xff", false},
      {"ohne Inhalt", verpacke(ohneInhalt), false},
      {"erster Rahmen kein Hello", verpacke(anfrageZuerst), false},
      {"mitten im Rahmen weg", kopf(100) + "0123456789", true},
      {"mitten im Kopf weg", std::string("\0\0", 2), true},
  };
  for (const auto& fall : faelle) {
    auto boese = klient();
    boese->sendeRoh(fall.bytes);
    if (fall.danachZu) {
      boese->schliesse();
    } else {
      EXPECT_TRUE(boese->wirdGeschlossen()) << fall.name;
    }
  }
  // A second Hello on a logged-in connection ends that connection too.
  auto doppelt = klient();
  doppelt->hello(jid, schluessel);
  naechster(*doppelt, proto::ServerFrame::kConnected);
  naechster(*k, proto::ServerFrame::kStreamReplaced);
  doppelt->hello(jid, schluessel);
  EXPECT_TRUE(doppelt->wirdGeschlossen());
  // The service still works.
  auto gut = klient();
  gut->hello(jid, schluessel);
  naechster(*gut, proto::ServerFrame::kConnected);
  gut->sendeNachricht("1@s.whatsapp.net", "noch da");
  naechster(*gut, proto::ServerFrame::kResponse);
}

// A plain HTTP/1.1 GET over loopback; returns the whole answer.
std::string holeHttp(std::uint16_t port, const std::string& pfad) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in ort{};
  ort.sin_family = AF_INET;
  ort.sin_port = htons(port);
  ort.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&ort), sizeof ort) != 0) {
    close(fd);
    return {};
  }
  std::string anfrage = "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!write(fd, anfrage.data(), anfrage.size());
  std::string antwort;
  char puffer[4096];
  ssize_t n;
  while ((n = read(fd, puffer, sizeof puffer)) > 0) antwort.append(puffer, static_cast<std::size_t>(n));
  close(fd);
  return antwort;
}

TEST_F(DienstTest, MedienServerKenntNurAbgelegteDateien) {
  for (const char* pfad : {"/m/UNBEKANNT", "/", "/m/", "/anderes"}) {
    EXPECT_THAT(holeHttp(dienst_->medienPort(), pfad), ::testing::StartsWith("HTTP/1.1 404"))
        << pfad;
  }
}

std::string rumpf(const std::string& antwort) {
  auto ende = antwort.find("\r\n\r\n");
  return ende == std::string::npos ? std::string() : antwort.substr(ende + 4);
}

TEST_F(DienstTest, AudioWirdVerschluesseltAbgelegtUndAusgeliefert) {
  const std::string klar("OggS\0 ein bisschen Ton", 22);
  for (bool kaputt : {false, true}) {
    auto antwort = befehl({{"befehl", "audio"},
                           {"daten", "T2dnUwAgZWluIGJpc3NjaGVuIFRvbg=="},
                           {"sekunden", 4},
                           {"ptt", true},
                           {"kaputt", kaputt}});
    ASSERT_EQ(antwort["ok"], true) << antwort.dump();
    // The description goes back in unchanged as a message's content.
    auto nachricht = Json{{"audioMessage", antwort["audioMessage"]}};
    proto::Message inhalt;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(nachricht.dump(), &inhalt).ok());
    const auto& audio = inhalt.audiomessage();
    EXPECT_EQ(audio.mimetype(), "audio/ogg; codecs=opus");
    EXPECT_EQ(audio.seconds(), 4u);
    EXPECT_TRUE(audio.ptt());
    EXPECT_EQ(audio.filelength(), klar.size());
    EXPECT_EQ(audio.url(),
              "http://127.0.0.1:" + std::to_string(dienst_->medienPort()) + audio.directpath());
    EXPECT_THAT(audio.directpath(), MatchesRegex("/m/[0-9A-F]+"));
    auto http = holeHttp(dienst_->medienPort(), audio.directpath());
    EXPECT_THAT(http, ::testing::StartsWith("HTTP/1.1 200"));
    auto entschluesselt = decryptMedia(rumpf(http), audio.mediakey(), audio.filesha256(),
                                       audio.fileencsha256(), MediaType::Audio);
    if (kaputt) {
      EXPECT_FALSE(entschluesselt) << "kaputte Datei wurde angenommen";
    } else {
      ASSERT_TRUE(entschluesselt) << entschluesselt.error().message;
      EXPECT_EQ(*entschluesselt, klar);
    }
  }
  // Without "ptt" the field stays absent.
  auto ohne = befehl({{"befehl", "audio"}, {"daten", ""}});
  EXPECT_FALSE(ohne["audioMessage"].contains("ptt")) << ohne.dump();
}

TEST_F(DienstTest, BeendenMitOffenenVerbindungen) {
  auto k = klient();
  verknuepfe(*k);
  ok({{"befehl", "sendenFehler"}, {"verzoegerung", 60000}});
  k->sendeNachricht("1@s.whatsapp.net", "hängt");
  auto wartend = klient();
  wartend->sendeRoh(kopf(50));
  dienst_->beende();
  EXPECT_TRUE(k->wirdGeschlossen());
  EXPECT_TRUE(wartend->wirdGeschlossen());
  EXPECT_EQ(dienst_->fuehreAus(ZustandBefehl{}).error().wort, "beendet");
}

// --- acknowledged delivery -------------------------------------------------------------

// The next frame, which must be a message; its id and delivery number.
std::pair<std::string, std::uint64_t> nachrichtVon(TestKlient& k) {
  auto rahmen = k.empfange();
  EXPECT_TRUE(rahmen && rahmen->has_message()) << (rahmen ? rahmen->DebugString() : "nichts");
  if (!rahmen || !rahmen->has_message()) return {"", 0};
  return {rahmen->message().id(), rahmen->deliveryid()};
}

void quittiere(TestKlient& k, std::initializer_list<std::uint64_t> nummern) {
  proto::ClientFrame rahmen;
  for (auto nummer : nummern) rahmen.mutable_ack()->add_deliveryids(nummer);
  k.sende(rahmen);
}

TEST_F(DienstTest, ZustellungImFensterUndNachWiederverbindenInReihenfolge) {
  auto erster = klient();
  auto jid = verknuepfe(*erster);
  auto takt = befehl({{"befehl", "zustellung"}, {"fenster", 3}});
  EXPECT_EQ(takt, (Json{{"ok", true}, {"fenster", 3}, {"wiederholung", 20000}, {"ausstehend", 0}}));
  for (int i = 0; i < 5; ++i) {
    ok({{"befehl", "nachricht"}, {"chat", "4918@s.whatsapp.net"}, {"nachrichtId", "A" + std::to_string(i)},
        {"inhalt", {{"conversation", "x"}}}});
  }
  // Only the window goes out; every item has its own number.
  std::map<std::string, std::uint64_t> nummer;
  for (const char* id : {"A0", "A1", "A2"}) {
    auto [gekommen, nr] = nachrichtVon(*erster);
    EXPECT_EQ(gekommen, id);
    nummer[gekommen] = nr;
  }
  EXPECT_FALSE(erster->empfange(200ms)) << "more than the window is in flight";
  // An acknowledgement out of order frees one place; unknown numbers change nothing.
  quittiere(*erster, {nummer["A1"], 999999});
  auto [viertes, nr3] = nachrichtVon(*erster);
  EXPECT_EQ(viertes, "A3");
  nummer[viertes] = nr3;
  EXPECT_FALSE(erster->empfange(200ms));
  EXPECT_EQ(befehl({{"befehl", "zustellung"}})["ausstehend"], 4);

  // A new connection gets everything unacknowledged again, in the original order and with the
  // same numbers, again no more than the window.
  erster->schliesse();
  auto zweiter = klient();
  zweiter->hello(jid, schluessel);
  naechster(*zweiter, proto::ServerFrame::kConnected);
  for (const char* id : {"A0", "A2", "A3"}) {
    auto [gekommen, nr] = nachrichtVon(*zweiter);
    EXPECT_EQ(gekommen, id);
    EXPECT_EQ(nr, nummer[id]);
  }
  EXPECT_FALSE(zweiter->empfange(200ms));
  quittiere(*zweiter, {nummer["A0"], nummer["A2"], nummer["A3"]});
  EXPECT_EQ(nachrichtVon(*zweiter).first, "A4");
}

TEST_F(DienstTest, UnquittiertesKommtNachDerWiederholungszeitWieder) {
  auto k = klient();
  verknuepfe(*k);
  ok({{"befehl", "zustellung"}, {"wiederholung", 150}});
  ok({{"befehl", "nachricht"}, {"chat", "4918@s.whatsapp.net"}, {"nachrichtId", "B0"}});
  ok({{"befehl", "verlauf"}, {"payload", {{"conversations", Json::array()}}}});
  auto erstesMal = std::chrono::steady_clock::now();
  auto [id, nr] = nachrichtVon(*k);
  ASSERT_EQ(id, "B0");
  auto verlauf = naechster(*k, proto::ServerFrame::kHistorySync);
  EXPECT_NE(verlauf.deliveryid(), nr);
  quittiere(*k, {verlauf.deliveryid()});

  // Only the unacknowledged message comes again, with its number, after the interval.
  auto [wieder, wiederNr] = nachrichtVon(*k);
  EXPECT_EQ(wieder, "B0");
  EXPECT_EQ(wiederNr, nr);
  EXPECT_GE(std::chrono::steady_clock::now() - erstesMal, 140ms);
  EXPECT_EQ(nachrichtVon(*k).first, "B0");  // and again, for as long as it stays unacknowledged
  quittiere(*k, {nr});
  EXPECT_FALSE(k->empfange(400ms)) << "an acknowledged item came again";
  EXPECT_EQ(befehl({{"befehl", "zustellung"}})["ausstehend"], 0);

  // error paths: bad timing values
  for (const Json& falsch : {Json{{"befehl", "zustellung"}, {"fenster", 0}},
                             Json{{"befehl", "zustellung"}, {"wiederholung", -1}},
                             Json{{"befehl", "zustellung"}, {"fenster", "viel"}}}) {
    EXPECT_EQ(befehl(falsch)["fehler"], "eingabe") << falsch.dump();
  }
}

}  // namespace
}  // namespace wa::dienst
