#include "auge/helfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "auge/felder.h"
#include "auge/kommandozeile.h"
#include "auge/test/umgebung.h"

namespace auge {
namespace {

using test::Umgebung;

TEST(Text, ReplacesLineFeedsAndCutsAtUtf16Units) {
  struct Fall {
    std::string ein;
    std::size_t grenze;
    std::string aus;
  };
  const std::vector<Fall> faelle = {
      {"a\nb", 40, "a b"},
      {std::string(50, 'x'), 40, std::string(40, 'x')},
      {"a\r\nb", 40, "a\r b"},
      {"äöü", 2, "äö"},
      // U+1F600 takes two units: it fits exactly, or is left out whole.
      {"ab\xF0\x9F\x98\x80", 4, "ab\xF0\x9F\x98\x80"},
      {"ab\xF0\x9F\x98\x80", 3, "ab"},
      {"a\xffz", 40, "a\xEF\xBF\xBDz"},
      {"", 40, ""},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(text(AttributWert(f.ein), f.grenze), f.aus) << f.ein;
  }
  EXPECT_EQ(text(AttributWert(5.0), 40), std::nullopt);
  EXPECT_EQ(text(AttributWert(true), 40), std::nullopt);
  EXPECT_EQ(text(std::optional<std::string>{}, 40), std::nullopt);
}

TEST(RahmenVon, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(gemeinsam::jsonText(rahmenVon({10.5, -3.5, 99.4, 0.6})),
            R"({"x":11,"y":-4,"b":99,"h":1})");
  EXPECT_EQ(gemeinsam::jsonText(rahmenVon({-0.4, 1e300, -1e300, 2.5})),
            R"({"x":0,"y":9223372036854775807,"b":-9223372036854775808,"h":3})");
}

class IstEigen : public Umgebung {};

TEST_F(IstEigen, RefusesOwnParentAndSuitePrograms) {
  kontext.eigenPid = 77;
  kontext.elternPid = 78;
  desktop.anwendungen[10] = {"De.Brisalt.Orvel.Talsteg", nullptr};
  desktop.anwendungen[11] = {"de.brisalt.orvelx", nullptr};
  desktop.anwendungen[12] = {std::nullopt, nullptr};
  desktop.anwendungen[13] = {"org.beispiel", nullptr};
  struct Fall {
    std::int32_t pid;
    bool eigen;
  };
  for (const Fall f : std::vector<Fall>{{0, true}, {-1, true}, {::getpid(), true}, {77, true},
                                        {78, true}, {79, false},
                                        {10, true}, {11, false}, {12, false}, {13, false},
                                        {999, false}}) {
    EXPECT_EQ(istEigen(kontext, f.pid), f.eigen) << f.pid;
  }
}

TEST(Kommandozeile, ScansOptionsAndTheirValues) {
  struct Fall {
    std::vector<std::string> argumente;
    std::int32_t eigenPid;
    std::optional<std::string> tmp;
  };
  const std::vector<Fall> faelle = {
      {{}, 0, std::nullopt},
      {{"--tmp"}, 0, std::nullopt},
      {{"--eigen-pid", "123", "--tmp", "/t"}, 123, "/t"},
      {{"--eigen-pid", "123", "--tmp"}, 123, std::nullopt},
      {{"--eigen-pid", "abc"}, 0, std::nullopt},
      {{"--eigen-pid", " -12x"}, -12, std::nullopt},
      {{"--eigen-pid", "99999999999"}, 2147483647, std::nullopt},
      {{"--tmp", "--tmp", "/b"}, 0, "/b"},
      {{"--eigen-pid", "5", "--eigen-pid", "6"}, 6, std::nullopt},
      // The "=" form counts wherever it stands, the only and the last argument too.
      {{"--eigen-pid=123"}, 123, std::nullopt},
      {{"--tmp", "/t", "--eigen-pid=-7x"}, -7, "/t"},
      {{"--eigen-pid="}, 0, std::nullopt},
      {{"--eigen-pid=abc", "--tmp", "/t"}, 0, "/t"},
      {{"--eigen-pid", "5", "--eigen-pid=6"}, 6, std::nullopt},
      {{"--eigen-pid=6", "--eigen-pid", "5"}, 5, std::nullopt},
      // A value is itself compared, in this form as in the other.
      {{"--tmp", "--eigen-pid=9"}, 9, "--eigen-pid=9"},
      {{"--eigen-pid", "--eigen-pid=9"}, 9, std::nullopt},
      {{"--eigen-pidx=5", "--Eigen-Pid=5", "--tmp=/t"}, 0, std::nullopt},
  };
  for (const Fall& f : faelle) {
    const Optionen o = scanneArgumente(f.argumente);
    EXPECT_EQ(o.eigenPid, f.eigenPid) << ::testing::PrintToString(f.argumente);
    EXPECT_EQ(o.tmpOrdner, f.tmp) << ::testing::PrintToString(f.argumente);
  }
}

TEST(Felder, NumberRules) {
  struct Fall {
    std::string json;
    std::optional<std::int32_t> pid;  // none: intern
    std::optional<std::uint32_t> fid;
    std::optional<double> zahl;
  };
  const std::vector<Fall> faelle = {
      {"{}", 0, 0u, 0.0},
      {R"({"x":12.9})", 12, 12u, 12.9},
      {R"({"x":-12.9})", -12, 0u, -12.9},
      {R"({"x":true})", 1, 1u, 1.0},
      {R"({"x":false})", 0, 0u, 0.0},
      {R"({"x":"  42.5abc"})", 42, std::nullopt, 42.5},
      {R"({"x":"1e3"})", 1, std::nullopt, 1000.0},
      {R"({"x":"abc"})", 0, std::nullopt, 0.0},
      {R"({"x":"-"})", 0, std::nullopt, 0.0},
      {R"({"x":"1e999"})", 1, std::nullopt, HUGE_VAL},
      {R"({"x":1e300})", 2147483647, 4294967295u, 1e300},
      {R"({"x":18446744073709551615})", 2147483647, 4294967295u, 18446744073709551615.0},
      {R"({"x":-9223372036854775808})", -2147483648, 0u, -9223372036854775808.0},
      {R"({"x":null})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"x":[1]})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"x":{}})", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Fall& f : faelle) {
    const Json j = Json::parse(f.json);
    const auto pid = pidFeld(j, "x");
    const auto fid = fidFeld(j, "x");
    const auto zahl = zahlFeld(j, "x");
    EXPECT_EQ(pid ? std::optional(*pid) : std::nullopt, f.pid) << f.json;
    EXPECT_EQ(fid ? std::optional(*fid) : std::nullopt, f.fid) << f.json;
    EXPECT_EQ(zahl ? std::optional(*zahl) : std::nullopt, f.zahl) << f.json;
  }
}

TEST(Felder, StringsAndWords) {
  const Json j = Json::parse(R"({"s":"a","n":5})");
  EXPECT_EQ(stringFeld(j, "s"), "a");
  EXPECT_EQ(stringFeld(j, "n"), std::nullopt);
  EXPECT_EQ(stringFeld(j, "fehlt"), std::nullopt);
  EXPECT_EQ(wortFeld(j, "s").value(), std::optional<std::string>("a"));
  EXPECT_EQ(wortFeld(j, "fehlt").value(), std::optional<std::string>());
  EXPECT_FALSE(wortFeld(j, "n").has_value());
}

}  // namespace
}  // namespace auge
