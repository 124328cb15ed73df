#include "webnachricht.h"

#include <gtest/gtest.h>

#include "testhilfe.h"

namespace wa {
namespace {

using test::jid;

proto::WebMessageInfo satz(std::string id, bool vonMir, std::string teilnehmer) {
  proto::WebMessageInfo w;
  w.mutable_key()->set_remotejid("ignored@g.us");
  w.mutable_key()->set_id(std::move(id));
  w.mutable_key()->set_fromme(vonMir);
  if (!teilnehmer.empty()) w.mutable_key()->set_participant(std::move(teilnehmer));
  w.set_messagetimestamp(1700000000);
  w.set_pushname("Bea");
  return w;
}

TEST(WebNachricht, AbsenderAusTeilnehmerEigenerJidOderChat) {
  const auto eigene = std::optional<Jid>(jid("4917011:4@s.whatsapp.net"));
  struct Fall {
    const char* chat;
    bool vonMir;
    const char* teilnehmer;
    const char* absender;
  };
  const Fall faelle[] = {
      {"4917022@s.whatsapp.net", false, "", "4917022@s.whatsapp.net"},
      {"4917022@s.whatsapp.net", true, "", "4917011@s.whatsapp.net"},
      {"1203@g.us", false, "4917033:2@s.whatsapp.net", "4917033:2@s.whatsapp.net"},
      {"1203@g.us", true, "4917011@s.whatsapp.net", "4917011@s.whatsapp.net"},
      {"1203@g.us", false, "555@lid", "555@lid"},
  };
  for (const auto& f : faelle) {
    auto m = intern::webNachricht(jid(f.chat), satz("ABC", f.vonMir, f.teilnehmer), eigene);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->info.chat.toString(), f.chat);
    EXPECT_EQ(m->info.sender.toString(), f.absender) << f.chat << " " << f.teilnehmer;
    EXPECT_EQ(m->info.isFromMe, f.vonMir);
    EXPECT_EQ(m->info.id, "ABC");
    EXPECT_EQ(m->info.pushName, "Bea");
    EXPECT_EQ(std::chrono::system_clock::to_time_t(m->info.timestamp), 1700000000);
    EXPECT_FALSE(m->isEdit);
    EXPECT_EQ(m->message, nullptr);
  }
  auto mitInhalt = satz("X", false, "");
  mitInhalt.mutable_message()->set_conversation("Hallo");
  auto m = intern::webNachricht(jid("1@s.whatsapp.net"), mitInhalt, eigene);
  ASSERT_TRUE(m && m->message);
  EXPECT_EQ(m->message->conversation(), "Hallo");
}

// error paths

TEST(WebNachricht, UnbrauchbareSaetze) {
  proto::WebMessageInfo ohneSchluessel;
  ohneSchluessel.set_messagetimestamp(1);
  auto zuGross = satz("A", false, "");
  zuGross.set_messagetimestamp(~0ull);
  struct Fall {
    proto::WebMessageInfo satz;
    std::optional<Jid> eigene;
    const char* fehler;
  };
  const Fall faelle[] = {
      {ohneSchluessel, jid("1:1@s.whatsapp.net"), "message record has no key"},
      {satz("", false, ""), jid("1:1@s.whatsapp.net"), "message record has no id"},
      {satz("A", false, "kaputt:x@s.whatsapp.net"), jid("1:1@s.whatsapp.net"), "invalid participant"},
      {satz("A", true, ""), std::nullopt, "device has no JID"},
      {zuGross, jid("1:1@s.whatsapp.net"), "out of range"},
  };
  for (const auto& f : faelle) {
    auto m = intern::webNachricht(jid("2@s.whatsapp.net"), f.satz, f.eigene);
    ASSERT_FALSE(m) << f.fehler;
    EXPECT_NE(m.error().message.find(f.fehler), std::string::npos) << m.error().message;
  }
}

}  // namespace
}  // namespace wa
