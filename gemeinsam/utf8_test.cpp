#include "gemeinsam/utf8.h"

#include <gtest/gtest.h>

namespace gemeinsam {
namespace {

TEST(Utf8, CountsCodePointsAndUtf16Units) {
  struct Fall {
    std::string text;
    std::size_t punkte;
    std::size_t einheiten;
  };
  const Fall faelle[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"äöü", 3, 3},
      {"😀", 1, 2},
      {"a\xff" "b", 3, 3},
      {"\xe2\x82", 2, 2},  // truncated three-byte sequence: two bad bytes
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(codePunkte(f.text), f.punkte) << f.text;
    EXPECT_EQ(utf16Einheiten(f.text), f.einheiten) << f.text;
  }
}

TEST(Utf8, CutsAtCodePointsAndReplacesBadBytes) {
  EXPECT_EQ(ersteCodePunkte("äbc", 2), "äb");
  EXPECT_EQ(ersteCodePunkte("ab", 5), "ab");
  EXPECT_EQ(ersteCodePunkte("a\xff" "bc", 3), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(ersteCodePunkte("😀😀", 1), "😀");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimme("  a b \n"), "a b");
  EXPECT_EQ(trimme("\xc2\xa0" "x" "\xe3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trimme(" \t\r\n"), "");
  EXPECT_EQ(trimme("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // zero-width space is not white space
  EXPECT_EQ(trimme(" \xff "), "\xff");
}

}  // namespace
}  // namespace gemeinsam
