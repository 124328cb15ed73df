#include "talsteg/archiv/inhalt.h"

#include <gtest/gtest.h>

#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

struct InhaltsFall {
  const char* name;
  const char* inhalt;  // protobuf JSON; "" for an absent content
  const char* text;
  const char* art;
  const char* mime;
  std::int64_t sekunden;
  bool bytes;
};

// Every row of both orders, the "first rule wins" cases and the trimming of the joined texts.
const InhaltsFall kFaelle[] = {
    {"abwesend", "", "", "", "", 0, false},
    {"leer", "{}", "", "", "", 0, false},
    {"text", R"({"conversation":"  Hallo  "})", "  Hallo  ", "", "", 0, false},
    {"erweitert", R"({"extendedTextMessage":{"text":"Zitat"}})", "Zitat", "", "", 0, false},
    {"erweitert leer schlaegt bild", R"({"extendedTextMessage":{},"imageMessage":{"caption":"B"}})",
     "", "bild", "", 0, false},
    {"text schlaegt bild", R"({"conversation":"T","imageMessage":{"caption":"B","mimetype":"image/png"}})",
     "T", "bild", "image/png", 0, false},
    {"leerer text faellt durch", R"({"conversation":"","imageMessage":{"caption":"B"}})", "B", "bild",
     "", 0, false},
    {"bild", R"({"imageMessage":{"caption":" Urlaub ","mimetype":"image/jpeg"}})", " Urlaub ", "bild",
     "image/jpeg", 0, false},
    {"bild ohne text", R"({"imageMessage":{"mimetype":"image/jpeg"}})", "", "bild", "image/jpeg", 0,
     false},
    {"video", R"({"videoMessage":{"caption":"Film","mimetype":"video/mp4","seconds":42}})", "Film",
     "video", "video/mp4", 42, false},
    {"dokument", R"({"documentMessage":{"fileName":"Rechnung.pdf","mimetype":"application/pdf"}})",
     "Rechnung.pdf", "dokument", "application/pdf", 0, false},
    {"dokument mit text", R"({"documentMessage":{"fileName":"a.pdf","caption":"Bitte zahlen "}})",
     "a.pdf Bitte zahlen", "dokument", "", 0, false},
    {"standort", R"({"locationMessage":{"name":"Dom"}})", "Dom", "standort", "", 0, false},
    {"standort adresse", R"({"locationMessage":{"name":"Dom","address":"Domkloster 4"}})",
     "Dom Domkloster 4", "standort", "", 0, false},
    {"standort nur adresse", R"({"locationMessage":{"address":"Hauptstr. 1"}})", "Hauptstr. 1",
     "standort", "", 0, false},
    {"kontakt", R"({"contactMessage":{"displayName":"Oma"}})", "Oma", "kontakt", "", 0, false},
    {"sticker", R"({"stickerMessage":{"mimetype":"image/webp"}})", "", "sticker", "", 0, false},
    {"sprachnachricht", R"({"audioMessage":{"mimetype":"audio/ogg; codecs=opus","seconds":7,"ptt":true}})",
     "", "sprachnachricht", "audio/ogg; codecs=opus", 7, true},
    {"audio ptt falsch", R"({"audioMessage":{"mimetype":"audio/mpeg","seconds":180,"ptt":false}})", "",
     "audio", "audio/mpeg", 180, true},
    {"audio ohne ptt", R"({"audioMessage":{"url":"http://x/a"}})", "", "audio", "", 0, true},
    {"audio schlaegt bild", R"({"audioMessage":{"ptt":true},"imageMessage":{"caption":"B"}})", "B",
     "sprachnachricht", "", 0, true},
    {"bild schlaegt video", R"({"imageMessage":{"mimetype":"i"},"videoMessage":{"caption":"V","mimetype":"v"}})",
     "", "bild", "i", 0, false},
    {"video schlaegt dokument", R"({"videoMessage":{"seconds":3},"documentMessage":{"fileName":"d"}})", "",
     "video", "", 3, false},
    {"dokument schlaegt sticker", R"({"documentMessage":{"fileName":"d"},"stickerMessage":{}})", "d",
     "dokument", "", 0, false},
    {"sticker schlaegt standort", R"({"stickerMessage":{},"locationMessage":{"name":"L"}})", "L",
     "sticker", "", 0, false},
    {"standort schlaegt kontakt", R"({"locationMessage":{},"contactMessage":{"displayName":"K"}})", "",
     "standort", "", 0, false},
    {"reaktion", R"({"reactionMessage":{"text":"👍"}})", "", "", "", 0, false},
    {"umfrage", R"({"pollCreationMessage":{"name":"Wann?"}})", "", "", "", 0, false},
    {"kontaktliste", R"({"contactsArrayMessage":{"displayName":"3 Kontakte"}})", "", "", "", 0, false},
};

TEST(Inhalt, TextArtMimeSekundenUndMedienbytesNachDerErstenPassendenRegel) {
  for (const InhaltsFall& fall : kFaelle) {
    SCOPED_TRACE(fall.name);
    std::shared_ptr<const wa::proto::Message> m;
    if (*fall.inhalt != '\0') m = test::inhalt(fall.inhalt);
    EXPECT_EQ(textVon(m.get()), fall.text);
    Medium medium = medienVon(m.get());
    EXPECT_EQ(medium.art, fall.art);
    EXPECT_EQ(medium.mime, fall.mime);
    EXPECT_EQ(medium.sekunden, fall.sekunden);
    EXPECT_EQ(medium.bytes.has_value(), fall.bytes);
  }
}

TEST(Inhalt, MedienbytesSindGenauDerAudioteil) {
  auto m = test::inhalt(
      R"({"conversation":"x","audioMessage":{"url":"http://127.0.0.1:1/m","mimetype":"audio/ogg",)"
      R"("fileSha256":"AQID","fileLength":3,"seconds":2,"ptt":true,"mediaKey":"BAUG","directPath":"/m",)"
      R"("mediaKeyTimestamp":99,"contextInfo":{"isForwarded":true}}})");
  Medium medium = medienVon(m.get());
  ASSERT_TRUE(medium.bytes);
  wa::proto::AudioMessage zurueck;
  ASSERT_TRUE(zurueck.ParseFromString(*medium.bytes));
  EXPECT_EQ(zurueck.SerializeAsString(), m->audiomessage().SerializeAsString());
  EXPECT_EQ(zurueck.mediakey(), "\x04\x05\x06");
  EXPECT_NE(*medium.bytes, m->SerializeAsString());
}

}  // namespace
}  // namespace talsteg
