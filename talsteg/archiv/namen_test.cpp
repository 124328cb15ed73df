// Names of senders and chats, and the one subject query per group and run.
#include <gtest/gtest.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::jid;
using test::TestBruecke;

TEST(Aufloesen, GeraetWegLidNurMitBekannterNummer) {
  TestBruecke t;
  t.geraet->lidZu("111@lid", "4917011111:3@s.whatsapp.net");
  struct {
    const char* ein;
    const char* aus;
  } faelle[] = {
      {"4917099:2@s.whatsapp.net", "4917099@s.whatsapp.net"},
      {"4917099.1:2@s.whatsapp.net", "4917099@s.whatsapp.net"},
      {"111:5@lid", "4917011111@s.whatsapp.net"},
      {"222@lid", "222@lid"},
      {"120363@g.us", "120363@g.us"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(t.b.aufloesen(jid(f.ein)).toString(), f.aus) << f.ein;
  }
  t.geraet->lidFehler = true;
  EXPECT_EQ(t.b.aufloesen(jid("111@lid")).toString(), "111@lid");
  t.geraet->lidFehler = false;
  t.geraet->mitLids = false;
  EXPECT_EQ(t.b.aufloesen(jid("111@lid")).toString(), "111@lid");
}

TEST(KontaktName, FelderInIhrerReihenfolgeDannPushNameDannNummer) {
  struct Fall {
    const char* name;
    std::optional<wa::ContactInfo> kontakt;
    const char* adresse;
    const char* pushName;
    const char* erwartet;
  } faelle[] = {
      {"voller name", wa::ContactInfo{true, "Anna Berg", "Anna", "Berg GmbH", "anni"}, "49170@s.whatsapp.net",
       "P", "Anna Berg"},
      {"leerer voller name", wa::ContactInfo{true, "  ", "Anna", "B", "a"}, "49170@s.whatsapp.net", "P", "Anna"},
      {"firma", wa::ContactInfo{true, "", "\t", "Berg GmbH", "a"}, "49170@s.whatsapp.net", "P", "Berg GmbH"},
      {"gespeicherter push name", wa::ContactInfo{true, "", "", "", "anni"}, "49170@s.whatsapp.net", "P",
       "anni"},
      {"mit leerzeichen", wa::ContactInfo{true, " Anna ", "", "", ""}, "49170@s.whatsapp.net", "", " Anna "},
      {"kontakt ganz leer", wa::ContactInfo{true, "", "", "", " "}, "49170@s.whatsapp.net", " Pia ", " Pia "},
      {"kein kontakt", std::nullopt, "49170@s.whatsapp.net", "Pia", "Pia"},
      {"leerer push name", std::nullopt, "49170@s.whatsapp.net", "   ", "+49170"},
      {"nummer", std::nullopt, "49170@s.whatsapp.net", "", "+49170"},
      {"lid ohne alles", std::nullopt, "333@lid", "", ""},
      {"lid mit push name", std::nullopt, "333@lid", "Lia", "Lia"},
      {"lid mit kontakt", wa::ContactInfo{true, "Lia L", "", "", ""}, "333@lid", "", "Lia L"},
      {"gruppe", std::nullopt, "120363@g.us", "", ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestBruecke t;
    if (f.kontakt) t.geraet->kontakt(f.adresse, *f.kontakt);
    EXPECT_EQ(t.b.kontaktName(jid(f.adresse), f.pushName), f.erwartet);
  }
}

TEST(KontaktName, KaputterOderFehlenderKontaktspeicherFaelltAufPushNameZurueck) {
  TestBruecke t;
  t.geraet->kontakt("49170@s.whatsapp.net", {true, "Anna", "", "", ""});
  t.geraet->kontaktFehler = true;
  EXPECT_EQ(t.b.kontaktName(jid("49170@s.whatsapp.net"), "Pia"), "Pia");
  t.geraet->kontaktFehler = false;
  t.geraet->mitKontakten = false;
  EXPECT_EQ(t.b.kontaktName(jid("49170@s.whatsapp.net"), ""), "+49170");
}

wa::events::Message gruppenNachricht(const std::string& id, std::int64_t sekunden = 1'765'000'000) {
  return TestBruecke::ereignis("120363@g.us", "49170:1@s.whatsapp.net", id, R"({"conversation":"hi"})",
                               false, sekunden, "Pia");
}

TEST(GruppenName, BetreffKommtMitKeineZeitUndDieNachrichtHebtLetzte) {
  TestBruecke t;
  t.klient->gruppenBetreff["120363@g.us"] = "Wandergruppe";
  t.b.speichereNachricht(gruppenNachricht("A1"), "");
  t.b.aufgaben.warte();
  auto chat = t.chat("120363@g.us");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->name, "Wandergruppe");
  EXPECT_TRUE(chat->gruppe);
  EXPECT_EQ(chat->letzte, 1'765'000'000'000);
  EXPECT_EQ(t.nachrichten("120363@g.us").at(0).absenderName, "Pia");
}

TEST(GruppenName, BetreffVorDerNachrichtLegtDieZeileMitKeineZeitAn) {
  TestBruecke t;
  t.klient->gruppenBetreff["120363@g.us"] = "Wandergruppe";
  t.b.gruppenName(jid("120363@g.us"));
  t.b.aufgaben.warte();
  auto chat = t.chat("120363@g.us");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->letzte, gemeinsam::keineZeit);
  EXPECT_EQ(chat->name, "Wandergruppe");
}

TEST(GruppenName, KeineFrageOfflineUndDieGruppeBleibtUngefragt) {
  TestBruecke t;
  t.klient->gruppenBetreff["120363@g.us"] = "Wandergruppe";
  t.klient->verbunden = false;
  t.b.speichereNachricht(gruppenNachricht("A1"), "");
  t.b.speichereNachricht(gruppenNachricht("A2"), "");
  EXPECT_EQ(t.klient->fragen(), 0);
  EXPECT_EQ(t.chat("120363@g.us")->name, "");
  t.klient->verbunden = true;
  t.b.speichereNachricht(gruppenNachricht("A3"), "");
  t.b.aufgaben.warte();
  EXPECT_EQ(t.klient->fragen(), 1);
  EXPECT_EQ(t.chat("120363@g.us")->name, "Wandergruppe");
}

TEST(GruppenName, FehlgeschlageneOderLeereAntwortWirdNichtWiederholt) {
  for (bool mitFehler : {true, false}) {
    SCOPED_TRACE(mitFehler ? "fehler" : "leerer betreff");
    TestBruecke t;
    if (mitFehler) t.klient->gruppenFehler = "group info failed";
    t.b.speichereNachricht(gruppenNachricht("A1"), "");
    // Wait for the one query before the next message, so the test does not depend on timing.
    while (t.klient->fragen() < 1) std::this_thread::yield();
    t.b.speichereNachricht(gruppenNachricht("A2"), "");
    t.b.aufgaben.warte();
    EXPECT_EQ(t.klient->fragen(), 1);
    EXPECT_EQ(t.chat("120363@g.us")->name, "");
  }
}

TEST(GruppenName, BenannteGruppeWirdNieGefragt) {
  TestBruecke t;
  ASSERT_TRUE(t.b.speicher->Chat("120363@g.us", "Schon da", true, gemeinsam::keineZeit));
  t.b.speichereNachricht(gruppenNachricht("A1"), "");
  t.b.speichereNachricht(gruppenNachricht("A2"), "Aus dem Verlauf");
  t.b.aufgaben.warte();
  EXPECT_EQ(t.klient->fragen(), 0);
}

TEST(GruppenNameNebenlaeufig, HaengendeFrageHaeltDenEreignisfadenNichtUndHatFuenfzehnSekunden) {
  TestBruecke t;
  t.klient->gruppenBetreff["120363@g.us"] = "Wandergruppe";
  t.klient->gruppenTor(false);
  t.b.speichereNachricht(gruppenNachricht("A1"), "");
  // The message is stored while the query still waits for its answer.
  EXPECT_EQ(t.nachrichten("120363@g.us").size(), 1u);
  while (t.klient->fragen() < 1) std::this_thread::yield();
  EXPECT_EQ(t.chat("120363@g.us")->name, "");
  t.klient->gruppenTor(true);
  t.b.aufgaben.warte();
  EXPECT_EQ(t.chat("120363@g.us")->name, "Wandergruppe");
  EXPECT_GT(t.klient->letzteGruppenFrist, std::chrono::seconds(14));
  EXPECT_LE(t.klient->letzteGruppenFrist, std::chrono::seconds(15));
}

// Several event threads deliver messages of the same unnamed group at once: one query.
TEST(GruppenNameNebenlaeufig, GleichzeitigeNachrichtenStellenEineFrage) {
  TestBruecke t;
  t.klient->gruppenBetreff["120363@g.us"] = "Wandergruppe";
  std::vector<std::thread> faeden;
  std::atomic<bool> los{false};
  for (int i = 0; i < 8; ++i) {
    faeden.emplace_back([&, i] {
      while (!los) std::this_thread::yield();
      t.b.speichereNachricht(gruppenNachricht("N" + std::to_string(i), 1'765'000'000 + i), "");
    });
  }
  los = true;
  for (auto& f : faeden) f.join();
  t.b.aufgaben.warte();
  EXPECT_EQ(t.klient->fragen(), 1);
  EXPECT_EQ(t.chat("120363@g.us")->name, "Wandergruppe");
  EXPECT_EQ(t.chat("120363@g.us")->letzte, 1'765'000'007'000);
  EXPECT_EQ(t.nachrichten("120363@g.us").size(), 8u);
}

}  // namespace
}  // namespace talsteg
