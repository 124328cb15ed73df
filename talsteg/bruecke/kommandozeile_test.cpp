// The flag rules of the command line.
#include "talsteg/bruecke/kommandozeile.h"

#include <gtest/gtest.h>

namespace talsteg {
namespace {

TEST(Kommandozeile, SchreibweisenDerOptionen) {
  struct Fall {
    std::vector<std::string> argumente;
    std::string daten;
    std::int64_t port;
  };
  const std::vector<Fall> faelle = {
      {{"-daten", "/a", "-port", "80"}, "/a", 80},
      {{"--daten=/a", "--port=81"}, "/a", 81},
      {{"--daten", "/a", "--daten", "/b"}, "/b", 0},
      {{"--daten", "-port"}, "-port", 0},          // the next argument is the value, whatever it is
      {{"--daten=", "--port", "0x1f"}, "", 31},
      {{"--daten", "/a", "rest", "--port", "x"}, "/a", 0},  // the first non-option ends parsing
      {{"--daten", "/a", "--", "--port", "x"}, "/a", 0},
      {{"-", "--port", "x"}, "", 0},
      {{"--port", "-12"}, "", -12},
      {{"--port", "1_000"}, "", 1000},
      {{"--port", "010"}, "", 8},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(::testing::PrintToString(fall.argumente));
    const auto k = leseKommandozeile(fall.argumente);
    ASSERT_TRUE(std::holds_alternative<Optionen>(k));
    EXPECT_EQ(std::get<Optionen>(k).daten, fall.daten);
    EXPECT_EQ(std::get<Optionen>(k).port, fall.port);
  }
}

TEST(Kommandozeile, FehlerUndHilfe) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> fehler = {
      {{"--farbe"}, "flag provided but not defined: -farbe"},
      {{"--port"}, "flag needs an argument: -port"},
      {{"--port", "9999999999999999999999"}, "invalid value \"9999999999999999999999\" for flag -port: value out of range"},
      {{"--port", ""}, "invalid value \"\" for flag -port: parse error"},
      {{"--port=_1"}, "invalid value \"_1\" for flag -port: parse error"},
      {{"--port=1__0"}, "invalid value \"1__0\" for flag -port: parse error"},
      {{"--port=08"}, "invalid value \"08\" for flag -port: parse error"},
      {{"---port=1"}, "bad flag syntax: ---port=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& [argumente, text] : fehler) {
    const auto k = leseKommandozeile(argumente);
    ASSERT_TRUE(std::holds_alternative<AufrufFehler>(k)) << text;
    EXPECT_EQ(std::get<AufrufFehler>(k).text, text);
  }
  for (const std::vector<std::string>& hilfe : {std::vector<std::string>{"-h"}, {"--help"}, {"--daten", "/a", "-help=1"}}) {
    EXPECT_TRUE(std::holds_alternative<HilfeGewuenscht>(leseKommandozeile(hilfe)));
  }
}

}  // namespace
}  // namespace talsteg
