// The self-chat list on its own: sequence numbers, the ring of 200, pages of 50 with their
// cursor, the bridge's own replies and their 30-minute memory; and the forwarding test.
#include "talsteg/ausgang/selbst.h"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "talsteg/archiv/test_bruecke.h"
#include "talsteg/ausgang/weitergeleitet.h"

namespace talsteg {
namespace {

SelbstNachricht notiz(const std::string& id) { return SelbstNachricht{99, id, 1, "t " + id, false, ""}; }

std::vector<std::int64_t> seqs(const SelbstSeite& seite) {
  std::vector<std::int64_t> liste;
  for (const auto& n : seite.nachrichten) liste.push_back(n.seq);
  return liste;
}

std::vector<std::int64_t> bereich(std::int64_t von, std::int64_t bis) {
  std::vector<std::int64_t> liste;
  for (auto i = von; i <= bis; ++i) liste.push_back(i);
  return liste;
}

TEST(Selbst, LaufIstSechzehnHexZiffernUndJedesMalNeu) {
  auto a = neuesSelbst();
  auto b = neuesSelbst();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match((*a)->lauf(), std::regex("[0-9a-f]{16}"))) << (*a)->lauf();
  EXPECT_NE((*a)->lauf(), (*b)->lauf());
  auto leer = (*a)->neue(0);
  EXPECT_EQ(leer.letzte, 0);
  EXPECT_TRUE(leer.nachrichten.empty());
  EXPECT_EQ(leer.lauf, (*a)->lauf());
}

TEST(Selbst, SeitenUndCursor) {
  struct Fall {
    int notizen;
    std::int64_t nach;
    std::vector<std::int64_t> seqs;
    std::int64_t letzte;
  } faelle[] = {
      {50, 0, bereich(1, 50), 50},      {51, 0, bereich(1, 50), 50},     {120, 0, bereich(1, 50), 50},
      {120, 50, bereich(51, 100), 100}, {120, 100, bereich(101, 120), 120}, {120, 120, {}, 120},
      {120, 500, {}, 120},              {120, -7, bereich(1, 50), 50},     {250, 0, bereich(51, 100), 100},
      {250, 200, bereich(201, 250), 250}, {250, 100, bereich(101, 150), 150},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.notizen) + " nach " + std::to_string(f.nach));
    Selbst s("0123456789abcdef");
    for (int i = 1; i <= f.notizen; ++i) EXPECT_TRUE(s.merke(notiz("N" + std::to_string(i))));
    auto seite = s.neue(f.nach);
    EXPECT_EQ(seqs(seite), f.seqs);
    EXPECT_EQ(seite.letzte, f.letzte);
    if (!seite.nachrichten.empty()) {
      EXPECT_EQ(seite.nachrichten[0].id, "N" + std::to_string(seite.nachrichten[0].seq));
    }
  }
}

TEST(Selbst, EigeneAntwortenNieGelistetUndNachDreissigMinutenVergessen) {
  Selbst s("0123456789abcdef");
  auto t0 = Selbst::Uhr::now();
  s.gesendetMerken("ANTWORT", t0);
  EXPECT_FALSE(s.merke(notiz("ANTWORT")));
  s.gesendetMerken("SPAETER", t0 + std::chrono::minutes(30));
  EXPECT_FALSE(s.merke(notiz("ANTWORT")));  // exactly 30 minutes: still kept
  s.gesendetMerken("NOCH", t0 + std::chrono::minutes(30) + std::chrono::seconds(1));
  EXPECT_TRUE(s.merke(notiz("ANTWORT")));  // pruned when the next id came
  EXPECT_FALSE(s.merke(notiz("NOCH")));
  EXPECT_TRUE(s.merke(notiz("NOCH2")));
  EXPECT_EQ(seqs(s.neue(0)), (std::vector<std::int64_t>{1, 2}));
}

TEST(Selbst, DoppeltGelieferteIdNurEinmalGemerkt) {
  Selbst s("0123456789abcdef");
  EXPECT_TRUE(s.merke(notiz("X")));
  EXPECT_TRUE(s.merke(notiz("Y")));
  EXPECT_FALSE(s.merke(notiz("X")));
  EXPECT_FALSE(s.merke(notiz("Y")));
  EXPECT_EQ(seqs(s.neue(0)), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s.neue(0).nachrichten[0].id, "X");
}

TEST(Selbst, JsonFormArtNurWennGesetzt) {
  EXPECT_EQ(gemeinsam::jsonText(alsJson(SelbstNachricht{3, "I", 5, "hi", false, ""})),
            R"({"seq":3,"id":"I","zeit":5,"text":"hi","weitergeleitet":false})");
  EXPECT_EQ(gemeinsam::jsonText(alsJson(SelbstNachricht{4, "J", 6, "", true, "bild"})),
            R"({"seq":4,"id":"J","zeit":6,"text":"","weitergeleitet":true,"art":"bild"})");
  EXPECT_EQ(gemeinsam::jsonText(alsJson(std::vector<SelbstNachricht>{})), "[]");
}

TEST(SelbstNebenlaeufig, MerkenUndLesenGleichzeitigBehaeltDieInvarianten) {
  Selbst s("0123456789abcdef");
  std::atomic<bool> fertig{false};
  std::vector<std::thread> schreiber;
  for (int f = 0; f < 3; ++f) {
    schreiber.emplace_back([&, f] {
      for (int i = 0; i < 400; ++i) {
        s.merke(notiz(std::to_string(f) + "-" + std::to_string(i)));
        if (i % 50 == 0) s.gesendetMerken("G" + std::to_string(f) + std::to_string(i));
      }
    });
  }
  std::thread leser([&] {
    std::int64_t nach = 0;
    while (!fertig) {
      auto seite = s.neue(nach);
      for (std::size_t i = 1; i < seite.nachrichten.size(); ++i) {
        ASSERT_EQ(seite.nachrichten[i].seq, seite.nachrichten[i - 1].seq + 1);
      }
      ASSERT_LE(seite.nachrichten.size(), 50u);
      ASSERT_GE(seite.letzte, nach);
      nach = seite.letzte;
    }
  });
  for (auto& t : schreiber) t.join();
  fertig = true;
  leser.join();
  auto seite = s.neue(1000);
  EXPECT_EQ(seite.letzte, 1050);  // 150 more wait behind this page
  EXPECT_EQ(seqs(seite), bereich(1001, 1050));
}

TEST(Weitergeleitet, ErsterTeilMitKontextEntscheidet) {
  struct {
    const char* inhalt;
    bool erwartet;
  } faelle[] = {
      {"", false},
      {R"({"conversation":"x"})", false},
      {R"({"imageMessage":{"caption":"c","contextInfo":{"isForwarded":true}}})", true},
      {R"({"imageMessage":{"contextInfo":{"isForwarded":false,"forwardingScore":2}}})", true},
      {R"({"imageMessage":{"contextInfo":{"isForwarded":false}}})", false},
      {R"({"imageMessage":{"contextInfo":{"forwardingScore":0}}})", false},
      {R"({"imageMessage":{}})", false},
      {R"({"audioMessage":{"ptt":true,"contextInfo":{"forwardingScore":1}}})", true},
      {R"({"extendedTextMessage":{"text":"t","contextInfo":{"isForwarded":true}}})", true},
      // The contact card comes first in the order: its missing context info decides.
      {R"({"contactMessage":{},"imageMessage":{"contextInfo":{"isForwarded":true}}})", false},
      {R"({"stickerMessage":{"contextInfo":{"isForwarded":true}},"videoMessage":{}})", true},
      {R"({"pollCreationMessageV3":{"contextInfo":{"forwardingScore":5}}})", true},
      {R"({"liveLocationMessage":{"contextInfo":{"isForwarded":true}}})", true},
      {R"({"reactionMessage":{"text":"x"}})", false},
  };
  for (const auto& f : faelle) {
    std::shared_ptr<const wa::proto::Message> m;
    if (*f.inhalt != '\0') m = test::inhalt(f.inhalt);
    EXPECT_EQ(weitergeleitet(m.get()), f.erwartet) << f.inhalt;
  }
}

}  // namespace
}  // namespace talsteg
