// History import: what a payload leaves in the archive.
#include <gtest/gtest.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::TestBruecke;

wa::events::HistorySync verlaufAus(const std::string& json) {
  wa::events::HistorySync e;
  e.data = std::make_shared<wa::proto::HistorySync>(test::ausJson<wa::proto::HistorySync>(json));
  return e;
}

// Everything a reader can see of the archive, for comparing two states.
std::string abbild(TestBruecke& t) {
  std::string text;
  for (const auto& c : t.chats()) {
    text += gemeinsam::jsonText(archiv::alsJson(c)) + "\n";
    for (const auto& n : t.nachrichten(c.jid)) {
      text += "  " + gemeinsam::jsonText(archiv::alsJson(n));
      auto m = t.b.speicher->Medien(n.chat, n.id);
      text += " " + m->mime + " " + (m->medien ? std::to_string(m->medien->size()) : "-") + "\n";
    }
  }
  return text;
}

const char* kPayload = R"({"syncType":2,"conversations":[
  {"id":"kein jid@@x","name":"Kaputt","messages":[
    {"message":{"key":{"remoteJid":"x","id":"K1"},"message":{"conversation":"weg"},"messageTimestamp":"100"}}]},
  {"id":"4917011@s.whatsapp.net","name":"Pia Verlauf","messages":[
    {"message":{"key":{"id":"P1"},"message":{"conversation":"erste"},"messageTimestamp":"1000","pushName":"Pia"}},
    {},
    {"message":{"key":{"id":""},"message":{"conversation":"ohne id"},"messageTimestamp":"1001"}},
    {"message":{"key":{"id":"P2","fromMe":true},"message":{"audioMessage":{"url":"http://a","ptt":true,"seconds":3}},"messageTimestamp":"1002"}},
    {"message":{"key":{"id":"P3"},"message":{"reactionMessage":{"text":"x"}},"messageTimestamp":"1003"}}]},
  {"id":"120363@g.us","displayName":"Wandern","messages":[
    {"message":{"key":{"id":"G1","participant":"4917022:4@s.whatsapp.net"},"message":{"conversation":"gruppe"},"messageTimestamp":"2000"}}]},
  {"id":"4917033@s.whatsapp.net","messages":[
    {"message":{"key":{"id":"U1"},"message":{"conversation":"unbenannt"},"messageTimestamp":"3000","pushName":"Uwe"}}]},
  {"id":"120364@g.us","name":"Nur Reaktionen","messages":[
    {"message":{"key":{"id":"R1"},"message":{"reactionMessage":{"text":"x"}},"messageTimestamp":"4000"}}]},
  {"id":"120365@newsletter","name":"Ein Kanal","messages":[
    {"message":{"key":{"id":"N1"},"message":{"conversation":"post"},"messageTimestamp":"5000"}}]},
  {"id":"666@lid","name":"Lu","messages":[
    {"message":{"key":{"id":"L1"},"message":{"conversation":"per lid"},"messageTimestamp":"6000"}}]},
  {"name":"Ohne Id","messages":[
    {"message":{"key":{"id":"O1"},"message":{"conversation":"nirgends"},"messageTimestamp":"7000"}}]}
]})";

TEST(Verlauf, ImportiertWasGueltigIstUndBenenntDieChats) {
  TestBruecke t;
  t.klient->verbunden = false;
  t.geraet->lidZu("666@lid", "4917066@s.whatsapp.net");
  t.geraet->kontakt("4917011@s.whatsapp.net", {true, "Pia Kontakt", "", "", ""});
  t.b.verlauf(verlaufAus(kPayload));

  std::map<std::string, archiv::Chat> chats;
  for (auto& c : t.chats()) chats[c.jid] = c;
  std::vector<std::string> jids;
  for (auto& [jid, c] : chats) jids.push_back(jid);
  EXPECT_EQ(jids, (std::vector<std::string>{"120363@g.us", "120364@g.us", "120365@newsletter",
                                            "4917011@s.whatsapp.net", "4917033@s.whatsapp.net",
                                            "4917066@s.whatsapp.net"}));
  // The history's name beats the contact store; the display name stands in for a missing name.
  EXPECT_EQ(chats["4917011@s.whatsapp.net"].name, "Pia Verlauf");
  EXPECT_EQ(chats["4917011@s.whatsapp.net"].letzte, 1'002'000);
  EXPECT_EQ(chats["120363@g.us"].name, "Wandern");
  EXPECT_TRUE(chats["120363@g.us"].gruppe);
  // Unnamed: the live rules name it, no closing write.
  EXPECT_EQ(chats["4917033@s.whatsapp.net"].name, "Uwe");
  // Named but nothing storable, and a channel: listed without messages and without a time.
  EXPECT_EQ(chats["120364@g.us"], (archiv::Chat{"120364@g.us", "Nur Reaktionen", true, gemeinsam::keineZeit, ""}));
  EXPECT_EQ(chats["120365@newsletter"],
            (archiv::Chat{"120365@newsletter", "Ein Kanal", false, gemeinsam::keineZeit, ""}));
  EXPECT_EQ(chats["4917066@s.whatsapp.net"].name, "Lu");
  EXPECT_EQ(t.b.speicher->Zahlen().nachrichten, 5);

  auto pia = t.nachrichten("4917011@s.whatsapp.net");
  ASSERT_EQ(pia.size(), 2u);
  EXPECT_EQ(pia[0].absenderName, "Pia Kontakt");
  EXPECT_EQ(pia[1].id, "P2");
  EXPECT_TRUE(pia[1].vonMir);
  EXPECT_EQ(pia[1].art, "sprachnachricht");
  EXPECT_TRUE(t.b.speicher->Medien("4917011@s.whatsapp.net", "P2")->medien);
  EXPECT_EQ(t.nachrichten("120363@g.us").at(0).absender, "4917022");
  EXPECT_EQ(t.klient->fragen(), 0);
}

TEST(Verlauf, DerselbeVerlaufZweimalAendertNichts) {
  TestBruecke t;
  t.geraet->lidZu("666@lid", "4917066@s.whatsapp.net");
  t.b.verlauf(verlaufAus(kPayload));
  t.b.aufgaben.warte();
  const std::string nachErstem = abbild(t);
  t.b.verlauf(verlaufAus(kPayload));
  t.b.aufgaben.warte();
  EXPECT_EQ(abbild(t), nachErstem);
}

TEST(Verlauf, OhneNutzlastPassiertNichts) {
  TestBruecke t;
  t.b.verlauf(wa::events::HistorySync{});
  t.b.verlauf(verlaufAus("{}"));
  EXPECT_TRUE(t.chats().empty());
}

}  // namespace
}  // namespace talsteg
