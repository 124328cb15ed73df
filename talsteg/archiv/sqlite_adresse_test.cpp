#include "talsteg/archiv/sqlite_adresse.h"

#include <gtest/gtest.h>

namespace archiv {
namespace {

TEST(SqliteAdresseFuer, EncodesEverySegmentByteByByteAndKeepsTheSlashes) {
  struct Fall {
    std::string pfad;
    std::string parameter;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"/Users/nutzer/Library/Application Support/daten/nachrichten.db",
       "_busy_timeout=5000&_journal_mode=WAL",
       "file:/Users/nutzer/Library/Application%20Support/daten/nachrichten.db"
       "?_busy_timeout=5000&_journal_mode=WAL"},
      {"/a/b.db", "", "file:/a/b.db"},
      {"/x#y/%z?w;v,u.db", "", "file:/x%23y/%25z%3Fw%3Bv%2Cu.db"},
      {"/k:e=e@p&a+b$c-d._~/f.db", "", "file:/k:e=e@p&a+b$c-d._~/f.db"},
      {"/Grüße/€.db", "", "file:/Gr%C3%BC%C3%9Fe/%E2%82%AC.db"},
      {"//doppelt//x/", "p=1", "file://doppelt//x/?p=1"},
      {"/\"'<>\\|*!()[]{}^`/\t\x7f\xff", "", "file:/%22%27%3C%3E%5C%7C%2A%21%28%29%5B%5D%7B%7D%5E%60/%09%7F%FF"},
      {"/a/b.db", "_foreign_keys=on&_busy_timeout=5000",
       "file:/a/b.db?_foreign_keys=on&_busy_timeout=5000"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(sqliteAdresseFuer(f.pfad, f.parameter), f.erwartet) << f.pfad;
  }
}

}  // namespace
}  // namespace archiv
