#include <gtest/gtest.h>

#include "gemeinsam/json.h"
#include "talsteg/archiv/chat.h"
#include "talsteg/archiv/nachricht.h"

namespace archiv {
namespace {

using gemeinsam::jsonText;

TEST(ChatJson, HasEveryKeyInDeclarationOrder) {
  EXPECT_EQ(jsonText(alsJson(archiv::Chat{})),
            R"({"jid":"","name":"","gruppe":false,"letzte":0,"vorschau":""})");
  EXPECT_EQ(jsonText(alsJson(archiv::Chat{"49170@s.whatsapp.net", "Anna <A&B>", true,
                                          -62135596800000, "Grüße\xff"})),
            R"({"jid":"49170@s.whatsapp.net","name":"Anna \u003cA\u0026B\u003e",)"
            R"("gruppe":true,"letzte":-62135596800000,"vorschau":"Grüße\ufffd"})");
}

TEST(NachrichtJson, LeavesOutEmptyChatNameAndZeroSekundenButNeverArt) {
  archiv::Nachricht n{"1@g.us", "", "ID1", "4917", "Ben", false, 1700000000123, "", "", 0};
  EXPECT_EQ(jsonText(alsJson(n)),
            R"({"chat":"1@g.us","id":"ID1","absender":"4917","absenderName":"Ben",)"
            R"("vonMir":false,"zeit":1700000000123,"text":"","art":""})");
  n.chatName = "Familie";
  n.vonMir = true;
  n.text = "Hallo\n";
  n.art = "sprachnachricht";
  n.sekunden = 7;
  EXPECT_EQ(jsonText(alsJson(n)),
            R"({"chat":"1@g.us","chatName":"Familie","id":"ID1","absender":"4917",)"
            R"("absenderName":"Ben","vonMir":true,"zeit":1700000000123,"text":"Hallo\n",)"
            R"("art":"sprachnachricht","sekunden":7})");
}

TEST(ListenJson, EmptyListsAreArrays) {
  EXPECT_EQ(jsonText(alsJson(std::vector<archiv::Chat>{})), "[]");
  EXPECT_EQ(jsonText(alsJson(std::vector<archiv::Nachricht>{})), "[]");
  EXPECT_EQ(jsonText(alsJson(std::vector<archiv::Chat>{archiv::Chat{}})),
            R"([{"jid":"","name":"","gruppe":false,"letzte":0,"vorschau":""}])");
}

}  // namespace
}  // namespace archiv
