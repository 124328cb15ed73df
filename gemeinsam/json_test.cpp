#include "gemeinsam/json.h"

#include <gtest/gtest.h>

namespace gemeinsam {
namespace {

TEST(JsonText, EscapesEachCharacterClassAsTheRepliesPromise) {
  struct Fall {
    std::string eingabe;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"plain", R"("plain")"},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"\"quote\" back\\slash", R"("\"quote\" back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"Grüße 😀", "\"Grüße 😀\""},
      {"bad\xff" "byte", R"("bad\ufffdbyte")"},
      {"\xc3", R"("\ufffd")"},                   // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate, one U+FFFD per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},          // overlong
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(jsonText(Json(f.eingabe)), f.erwartet) << f.eingabe;
  }
}

TEST(JsonText, WritesRecordsInInsertionOrderAndMapsSorted) {
  Json satz = Json::object();
  satz["status"] = "abgemeldet";
  satz["chats"] = 0;
  satz["version"] = "1.1.1";
  EXPECT_EQ(jsonText(satz), R"({"status":"abgemeldet","chats":0,"version":"1.1.1"})");

  const Json k = karte({{"text", "Kein Zugriff."}, {"ok", false}, {"code", "schluessel"}});
  EXPECT_EQ(jsonText(k), R"({"code":"schluessel","ok":false,"text":"Kein Zugriff."})");

  // Byte order: upper case before lower case, and "Z" before "a".
  EXPECT_EQ(jsonText(karte({{"a", 1}, {"Z", 2}, {"B", 3}})), R"({"B":3,"Z":2,"a":1})");
}

TEST(JsonText, WritesEmptyListsAndNumbersCompactly) {
  EXPECT_EQ(jsonText(karte({{"chats", Json::array()}})), R"({"chats":[]})");
  EXPECT_EQ(jsonText(Json(-62135596800000LL)), "-62135596800000");
  EXPECT_EQ(jsonText(Json::array({1, true, nullptr, "x"})), R"([1,true,null,"x"])");
  EXPECT_EQ(jsonText(karte({{"k<", "v"}})), R"({"k\u003c":"v"})");
}

}  // namespace
}  // namespace gemeinsam
