// The read routes through HTTP, with messages and a history from the simulated phone.
#include <gtest/gtest.h>

#include "talsteg/archiv/e2e_hilfe.h"

namespace talsteg::test {
namespace {

std::vector<std::string> ids(const Json& liste) {
  std::vector<std::string> ergebnis;
  for (const auto& n : liste) ergebnis.push_back(n.value("id", n.value("jid", "")));
  return ergebnis;
}

TEST(LesenE2E, ChatsNachrichtenUndSucheUeberHttp) {
  VerbundeneBruecke t;
  t.ok({{"befehl", "gruppe"}, {"jid", "120363@g.us"}, {"betreff", "Wandergruppe"}});
  t.ok({{"befehl", "kontakt"}, {"jid", "4917011@s.whatsapp.net"}, {"vollerName", "Pia Berg"}});
  const std::int64_t basis = 1'765'000'000'000;
  for (int i = 0; i < 35; ++i) {
    t.nachricht("4917011@s.whatsapp.net", "4917011@s.whatsapp.net", "P" + std::to_string(i),
                {{"conversation", "Nachricht " + std::to_string(i) + (i == 7 ? " mit 50% Rabatt" : "")}},
                basis + i * 1000);
  }
  t.nachricht("120363@g.us", "4917022:3@s.whatsapp.net", "G1", {{"conversation", "Gipfel äbends"}}, basis + 50'000,
              false, "Gerd");
  t.nachricht("4917033@s.whatsapp.net", "4917033@s.whatsapp.net", "U1", {{"reactionMessage", {{"text", "x"}}}},
              basis + 60'000);
  t.ok({{"befehl", "verlauf"},
        {"payload",
         {{"conversations",
           {{{"id", "4917044@s.whatsapp.net"},
             {"name", "Aus dem Verlauf"},
             {"messages",
              {{{"message",
                 {{"key", {{"id", "V1"}}},
                  {"message", {{"conversation", "alt 500 und 50 %"}}},
                  {"messageTimestamp", "1700000000"}}}}}}},
            {{"id", "120399@newsletter"}, {"name", "Ein Kanal"}}}}}}});
  ASSERT_TRUE(t.warteAufAnzahl(37));
  ASSERT_TRUE(warteBis([&] { return t.holeJson("/chats")["chats"][0]["name"] == "Wandergruppe"; }));

  // Newest letzte first, with the newest message as preview; the channel has no time.
  auto chats = t.holeJson("/chats")["chats"];
  EXPECT_EQ(ids(chats), (std::vector<std::string>{"120363@g.us", "4917011@s.whatsapp.net", "4917044@s.whatsapp.net",
                                                  "120399@newsletter"}));
  EXPECT_EQ(chats[0], Json::parse(R"({"jid":"120363@g.us","name":"Wandergruppe","gruppe":true,)"
                                  R"("letzte":1765000050000,"vorschau":"Gipfel äbends"})"));
  EXPECT_EQ(chats[1]["name"], "Pia Berg");
  EXPECT_EQ(chats[1]["vorschau"], "Nachricht 34");
  EXPECT_EQ(chats[3]["letzte"], -62135596800000);
  EXPECT_EQ(ids(t.holeJson("/chats?limit=0&suche=%20%20")["chats"]).size(), 4u);
  EXPECT_EQ(ids(t.holeJson("/chats?limit=1")["chats"]), std::vector<std::string>{"120363@g.us"});
  EXPECT_EQ(ids(t.holeJson("/chats?suche=verlauf")["chats"]), std::vector<std::string>{"4917044@s.whatsapp.net"});

  // Paging backwards with vor: every message once, each page oldest first.
  std::vector<std::string> gesehen;
  std::string vor = "";
  for (int seite = 0; seite < 10; ++seite) {
    auto liste = t.holeJson("/nachrichten?chat=4917011%40s.whatsapp.net&limit=10&vor=" + vor)["nachrichten"];
    if (liste.empty()) break;
    for (std::size_t i = liste.size(); i-- > 0;) gesehen.push_back(liste[i]["id"]);
    vor = std::to_string(liste[0]["zeit"].get<std::int64_t>());
  }
  ASSERT_EQ(gesehen.size(), 35u);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(gesehen[i], "P" + std::to_string(34 - i));
  auto gruppe = t.holeJson("/nachrichten?chat=120363@g.us")["nachrichten"];
  EXPECT_EQ(gruppe[0], Json::parse(R"({"chat":"120363@g.us","chatName":"Wandergruppe","id":"G1","absender":"4917022",)"
                                   R"("absenderName":"Gerd","vonMir":false,"zeit":1765000050000,"text":"Gipfel äbends",)"
                                   R"("art":""})"));
  EXPECT_EQ(ids(t.holeJson("/nachrichten?chat=4917011@s.whatsapp.net&limit=1000")["nachrichten"]).size(), 35u);
  EXPECT_EQ(t.talsteg->rufe("GET", "/nachrichten?chat=unbekannt@s.whatsapp.net").koerper, "{\"nachrichten\":[]}\n");
  EXPECT_EQ(t.talsteg->rufe("GET", "/nachrichten?limit=5&vor=3").koerper,
            "{\"code\":\"chat\",\"ok\":false,\"text\":\"Chat fehlt.\"}\n");

  // Search: LIKE with "%" literal, letters A-Z without case, code points for the minimum.
  EXPECT_EQ(ids(t.holeJson("/suche?q=50%25")["nachrichten"]), std::vector<std::string>{"P7"});
  EXPECT_EQ(ids(t.holeJson("/suche?q=NACHRICHT%203&limit=2")["nachrichten"]),
            (std::vector<std::string>{"P34", "P33"}));
  EXPECT_EQ(ids(t.holeJson("/suche?q=%C3%A4b")["nachrichten"]), std::vector<std::string>{"G1"});
  EXPECT_EQ(ids(t.holeJson("/suche?q=alt&chat=4917044@s.whatsapp.net")["nachrichten"]),
            std::vector<std::string>{"V1"});
  EXPECT_EQ(t.talsteg->rufe("GET", "/suche?q=alt&chat=120363@g.us").koerper, "{\"nachrichten\":[]}\n");
  for (const char* q : {"/suche?q=a", "/suche?q=%20a%20", "/suche", "/suche?q=%C3%A4"}) {
    auto antwort = t.talsteg->rufe("GET", q);
    EXPECT_EQ(antwort.status, 400) << q;
    EXPECT_EQ(antwort.koerper, "{\"code\":\"suche\",\"ok\":false,\"text\":\"Suchwort zu kurz.\"}\n") << q;
  }
}

}  // namespace
}  // namespace talsteg::test
