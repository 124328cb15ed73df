#include "wa/jid.h"

#include <gtest/gtest.h>

namespace wa {
namespace {

Jid jid(std::string user, std::uint8_t agent, std::uint16_t device, std::string server) {
  Jid j;
  j.user = std::move(user);
  j.agent = agent;
  j.device = device;
  j.server = std::move(server);
  return j;
}

TEST(Jid, KanonischeFormUndZurueck) {
  struct Fall {
    Jid jid;
    std::string text;
  };
  const Fall faelle[] = {
      {Jid{}, ""},
      {jid("4917012345", 0, 0, "s.whatsapp.net"), "4917012345@s.whatsapp.net"},
      {jid("4917012345", 0, 3, "s.whatsapp.net"), "4917012345:3@s.whatsapp.net"},
      {jid("4917012345", 1, 3, "s.whatsapp.net"),
       "4917012345.1:3@s.whatsapp.net"},
      {jid("4917012345", 2, 0, "s.whatsapp.net"), "4917012345.2:0@s.whatsapp.net"},
      {jid("1203630@", 0, 0, ""), ""},
      {jid("", 0, 0, "s.whatsapp.net"), "s.whatsapp.net"},
      {jid("", 0, 0, "broadcast"), "broadcast"},
      {jid("status", 0, 0, "broadcast"), "status@broadcast"},
      {jid("120363025246125486", 0, 0, "g.us"), "120363025246125486@g.us"},
      {jid("9876543210", 0, 65535, "lid"), "9876543210:65535@lid"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(f.jid.toString(), f.text);
    if (f.text.empty()) continue;
    auto zurueck = parseJid(f.text);
    ASSERT_TRUE(zurueck) << f.text << ": " << zurueck.error().message;
    EXPECT_EQ(zurueck->toString(), f.text);
    EXPECT_EQ(*zurueck, f.jid) << f.text;
  }
}

TEST(Jid, ParserLiestAgentUndGeraet) {
  auto j = parseJid("491701.7:12@s.whatsapp.net");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->user, "491701");
  EXPECT_EQ(j->agent, 7);
  EXPECT_EQ(j->device, 12);
  EXPECT_EQ(j->server, "s.whatsapp.net");
  EXPECT_EQ(j->toNonAd().toString(), "491701@s.whatsapp.net");
  EXPECT_EQ(newJid("491701", DefaultUserServer), j->toNonAd());
}

// error paths

TEST(Jid, ParserLehntFalscheFormenAb) {
  const char* faelle[] = {
      "",                              // nothing
      "491701@",                       // no server
      "@s.whatsapp.net",               // no user
      "a@b@c",                         // two @
      "491701:@s.whatsapp.net",        // empty device
      "491701:x@s.whatsapp.net",       // device not a number
      "491701:-1@s.whatsapp.net",      // sign
      "491701:+1@s.whatsapp.net",      // sign
      "491701:65536@s.whatsapp.net",   // device out of range
      "491701:1 @s.whatsapp.net",      // trailing garbage
      "491701.256:1@s.whatsapp.net",   // agent out of range
      "491701.:1@s.whatsapp.net",      // empty agent
      "491701.a@s.whatsapp.net",       // agent not a number
      ":1@s.whatsapp.net",             // empty user before the device
      ".1:1@s.whatsapp.net",           // empty user before the agent
  };
  for (const char* text : faelle) {
    auto j = parseJid(text);
    EXPECT_FALSE(j) << text << " -> " << (j ? j->toString() : "");
    if (!j) {
      EXPECT_FALSE(j.error().message.empty());
    }
  }
}

}  // namespace
}  // namespace wa
