#include "ocr/argumente.h"

#include <limits>

#include <gtest/gtest.h>

namespace ocr {
namespace {

TEST(FuehrendeZahl, NimmtDieFuehrendeGanzeZahl) {
  constexpr long long gross = std::numeric_limits<long long>::max();
  constexpr long long klein = std::numeric_limits<long long>::min();
  const struct {
    const char* item;
    long long zahl;
  } faelle[] = {
      {"3", 3},
      {"  \t7", 7},
      {"+12", 12},
      {"-4", -4},
      {"5abc", 5},
      {"2.9", 2},
      {"1 2", 1},
      {"", 0},
      {"x", 0},
      {"+", 0},
      {"-", 0},
      {" - 3", 0},  // the sign must touch the digits
      {"+-3", 0},
      {"007", 7},
      {"9223372036854775807", gross},
      {"9223372036854775808", gross},
      {"99999999999999999999999999", gross},
      {"-9223372036854775808", klein},
      {"-99999999999999999999999999", klein},
  };
  for (const auto& fall : faelle) EXPECT_EQ(fuehrendeZahl(fall.item), fall.zahl) << '"' << fall.item << '"';
}

TEST(Teile, TrenntAnJedemKommaOhneZuTrimmen) {
  EXPECT_EQ(teile("1,2,5"), (std::vector<std::string>{"1", "2", "5"}));
  EXPECT_EQ(teile("de-DE, en-US"), (std::vector<std::string>{"de-DE", " en-US"}));
  EXPECT_EQ(teile(",,"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(teile(""), (std::vector<std::string>{""}));
}

TEST(LeseAufruf, BrauchtPfadUndSeiten) {
  EXPECT_FALSE(leseAufruf({}));
  EXPECT_FALSE(leseAufruf({"a.pdf"}));
  ASSERT_TRUE(leseAufruf({"a.pdf", ""}));
}

TEST(LeseAufruf, SeitenInDerGegebenenReihenfolgeMitWiederholungen) {
  const auto aufruf = leseAufruf({"a.pdf", "3,1,3,x,-2"});
  ASSERT_TRUE(aufruf);
  EXPECT_EQ(aufruf->pfad, "a.pdf");
  EXPECT_EQ(aufruf->seiten, (std::vector<long long>{3, 1, 3, 0, -2}));
}

TEST(LeseAufruf, SprachenErsetzenDieVorgabe) {
  EXPECT_EQ(leseAufruf({"a.pdf", "1"})->sprachen, (std::vector<std::string>{"de-DE", "en-US"}));
  EXPECT_EQ(leseAufruf({"a.pdf", "1", "en-US"})->sprachen, (std::vector<std::string>{"en-US"}));
  EXPECT_EQ(leseAufruf({"a.pdf", "1", ""})->sprachen, (std::vector<std::string>{""}));
  EXPECT_EQ(leseAufruf({"a.pdf", "1", "fr-FR,,de", "mehr"})->sprachen,
            (std::vector<std::string>{"fr-FR", "", "de"}));
}

}  // namespace
}  // namespace ocr
