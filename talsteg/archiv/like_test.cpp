#include "talsteg/archiv/like.h"

#include <gtest/gtest.h>

namespace archiv {
namespace {

TEST(Like, EscapesTheThreeSpecialCharactersInOnePass) {
  const std::pair<std::string, std::string> faelle[] = {
      {"", "%%"},
      {"haus", "%haus%"},
      {"50%_a", "%50\\%\\_a%"},
      {"a\\b", "%a\\\\b%"},
      {"\\%", "%\\\\\\%%"},  // each character escaped once, never the added backslashes
  };
  for (const auto& [text, muster] : faelle) {
    EXPECT_EQ(like(text), muster) << text;
  }
}

}  // namespace
}  // namespace archiv
