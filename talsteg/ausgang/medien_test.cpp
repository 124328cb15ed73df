// POST /medien on its handler with a scripted download: file names, bytes, modes, the size
// bound, the error replies, and no file left behind by a failure.
#include "talsteg/ausgang/medien.h"

#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "talsteg/api/routen.h"
#include "talsteg/archiv/test_bruecke.h"
#include "talsteg/ausgang/medien_datei.h"

namespace talsteg {
namespace {

using test::anfrage;
using test::fehlerText;
using test::json;
using test::TestBruecke;

const char* kChat = "4917099@s.whatsapp.net";

class Medien : public ::testing::Test {
 protected:
  void SetUp() override {
    // The download returns the bytes named by the url: "groesse:N" gives N bytes.
    t.klient->laden = [this](const wa::Context& ctx, const wa::proto::AudioMessage& a) -> wa::Result<std::string> {
      {
        std::lock_guard s(mu);
        if (ctx.deadline()) frist = *ctx.deadline() - std::chrono::steady_clock::now();
      }
      if (a.url().starts_with("groesse:")) return std::string(std::stoul(a.url().substr(8)), 'a');
      if (a.url() == "kaputt") return wa::fail("media hash mismatch");
      return a.url();
    };
  }
  void audio(const std::string& id, const std::string& url, const std::string& mime, bool ptt, int sekunden = 0) {
    std::string teil = R"({"url":")" + url + R"(","mimetype":")" + mime + R"(","ptt":)" + (ptt ? "true" : "false") +
                       (sekunden ? R"(,"seconds":)" + std::to_string(sekunden) : "") + "}";
    t.b.speichereNachricht(TestBruecke::ereignis(kChat, kChat, id, R"({"audioMessage":)" + teil + "}"), "");
  }
  Antwort hole(const std::string& chat, const std::string& id) {
    Anfrage a = anfrage("POST", {}, gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"id", id}})));
    return medienRoute(t.b, a);
  }
  std::vector<std::string> dateien() {
    std::vector<std::string> namen;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(t.ordner.pfad() / "medien", ec)) {
      namen.push_back(e.path().filename());
    }
    std::sort(namen.begin(), namen.end());
    return namen;
  }
  static std::string lies(const std::string& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static unsigned modus(const std::string& pfad) {
    struct stat info {};
    EXPECT_EQ(::stat(pfad.c_str(), &info), 0) << pfad;
    return info.st_mode & 07777;
  }

  TestBruecke t;
  std::mutex mu;
  std::chrono::steady_clock::duration frist{};
};

TEST(MedienDatei, NameNurAusDemHash) {
  // The first 12 bytes of SHA-256("4917099@s.whatsapp.net" 0x00 "V1").
  EXPECT_EQ(medienDateiname(kChat, "V1", "audio/ogg; codecs=opus"), "d600f331daf0949934452c78.ogg");
  EXPECT_EQ(medienDateiname(kChat, "V1", "audio/mpeg"), "d600f331daf0949934452c78.audio");
  EXPECT_NE(medienDateiname("a", "b", ""), medienDateiname("a\0b", "", ""));
  EXPECT_NE(medienDateiname("ab", "", ""), medienDateiname("a", "b", ""));
  EXPECT_EQ(medienDateiname("../../etc", "passwd/../x", "").find('/'), std::string::npos);
  EXPECT_TRUE(medienDateiname("c", "i", "audio/OGG").ends_with(".audio"));
}

TEST_F(Medien, SprachnachrichtUndAudiodateiMitBytesGroesseUndRechten) {
  struct {
    const char* id;
    const char* mime;
    bool ptt;
    int sekunden;
    const char* art;
    const char* endung;
  } faelle[] = {
      {"V1", "audio/ogg; codecs=opus", true, 7, "sprachnachricht", ".ogg"},
      {"V2", "audio/ogg", false, 0, "audio", ".ogg"},
      {"A1", "audio/mpeg", false, 200, "audio", ".audio"},
      {"A2", "audio/OGG", true, 1, "sprachnachricht", ".audio"},
      {"A3", "", false, 0, "audio", ".audio"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.id);
    audio(f.id, std::string("Inhalt von ") + f.id, f.mime, f.ptt, f.sekunden);
    Antwort antwort = hole(kChat, f.id);
    ASSERT_EQ(antwort.status, 200) << antwort.koerper;
    auto reply = json(antwort);
    const std::string datei = (t.ordner.pfad() / "medien" / medienDateiname(kChat, f.id, f.mime)).string();
    EXPECT_TRUE(datei.ends_with(f.endung));
    EXPECT_EQ(reply, gemeinsam::karte({{"art", f.art},
                                       {"bytes", std::string("Inhalt von ").size() + 2},
                                       {"datei", datei},
                                       {"mime", f.mime},
                                       {"sekunden", f.sekunden}}));
    EXPECT_EQ(lies(datei), std::string("Inhalt von ") + f.id);
    EXPECT_EQ(modus(datei), 0600u);
  }
  EXPECT_EQ(modus((t.ordner.pfad() / "medien").string()), 0700u);
  EXPECT_EQ(dateien().size(), 5u);  // no temporary file left
  EXPECT_GT(frist, std::chrono::seconds(59));
  EXPECT_LE(frist, std::chrono::seconds(60));
}

TEST_F(Medien, FehlerAlsTabelleUndKeineDatei) {
  audio("GROSS", "groesse:26214401", "audio/ogg", true);
  audio("KAPUTT", "kaputt", "audio/ogg", true);
  t.b.speichereNachricht(TestBruecke::ereignis(kChat, kChat, "T1", R"({"conversation":"nur text"})"), "");
  t.b.speichereNachricht(
      TestBruecke::ereignis(kChat, kChat, "B1", R"({"imageMessage":{"mimetype":"image/jpeg"}})"), "");
  t.b.speichereNachricht(TestBruecke::ereignis(kChat, kChat, "D1", R"({"videoMessage":{"seconds":3}})"), "");
  archiv::Nachricht ohneBytes{kChat, "", "O1", "", "", false, 1, "", "audio", 0};
  ASSERT_TRUE(t.b.speicher->Nachricht(ohneBytes, "audio/ogg", std::nullopt));
  archiv::Nachricht unlesbar{kChat, "", "U1", "", "", false, 1, "", "audio", 0};
  ASSERT_TRUE(t.b.speicher->Nachricht(unlesbar, "audio/ogg", std::string_view("\xff\xff\xff", 3)));

  struct {
    std::string koerper;
    std::string erwartet;
  } faelle[] = {
      {R"({"chat":"","id":"V1"})", R"(400 {"code":"eingabe","ok":false,"text":"Chat und Nachricht fehlen."})"},
      {R"({"chat":"a@s.whatsapp.net"})", R"(400 {"code":"eingabe","ok":false,"text":"Chat und Nachricht fehlen."})"},
      {R"({"chat":"a@s.whatsapp.net","id":7})", R"(400 {"code":"eingabe","ok":false,"text":"Chat und Nachricht fehlen."})"},
      {"nicht json", R"(400 {"code":"eingabe","ok":false,"text":"Chat und Nachricht fehlen."})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"GIBTSNICHT"})",
       R"(404 {"code":"nicht-gefunden","ok":false,"text":"Diese Nachricht kenne ich nicht."})"},
      {R"({"chat":"4917000@s.whatsapp.net","id":"GROSS"})",
       R"(404 {"code":"nicht-gefunden","ok":false,"text":"Diese Nachricht kenne ich nicht."})"},
      {R"({"CHAT":"4917099@s.whatsapp.net","Id":"T1"})", R"(502 {"code":"medien","ok":false,"text":"keine Sprachnachricht"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"B1"})", R"(502 {"code":"medien","ok":false,"text":"keine Sprachnachricht"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"D1"})", R"(502 {"code":"medien","ok":false,"text":"keine Sprachnachricht"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"O1"})", R"(502 {"code":"medien","ok":false,"text":"keine Sprachnachricht"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"U1"})", R"(502 {"code":"medien","ok":false,"text":"Mediendaten nicht lesbar"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"GROSS"})", R"(502 {"code":"medien","ok":false,"text":"Sprachnachricht zu groß"})"},
      {R"({"chat":"4917099@s.whatsapp.net","id":"KAPUTT"})", R"(502 {"code":"medien","ok":false,"text":"media hash mismatch"})"},
  };
  for (const auto& f : faelle) {
    Anfrage a = anfrage("POST", {}, f.koerper);
    EXPECT_EQ(fehlerText(medienRoute(t.b, a)), f.erwartet) << f.koerper;
  }
  EXPECT_TRUE(dateien().empty());
}

TEST_F(Medien, GenauFuenfundzwanzigMiBWerdenGeschrieben) {
  audio("GENAU", "groesse:26214400", "audio/ogg", true);
  Antwort antwort = hole(kChat, "GENAU");
  ASSERT_EQ(antwort.status, 200) << antwort.koerper;
  EXPECT_EQ(json(antwort)["bytes"], 26214400);
  EXPECT_EQ(std::filesystem::file_size(json(antwort)["datei"].get<std::string>()), 26214400u);
}

TEST_F(Medien, OrdnerNichtAnlegbarIst502) {
  { std::ofstream(t.ordner.pfad() / "medien") << "eine Datei"; }
  audio("V1", "x", "audio/ogg", true);
  Antwort antwort = hole(kChat, "V1");
  EXPECT_EQ(antwort.status, 502);
  EXPECT_EQ(json(antwort)["code"], "medien");
  EXPECT_NE(json(antwort)["text"].get<std::string>().find("Not a directory"), std::string::npos) << antwort.koerper;
}

// A symbolic link planted in the data folder never redirects a write or an erasure: the folder
// link is refused, a link under a file's name is replaced, erasure removes the links only.
TEST_F(Medien, SymbolischeLinksWerdenNieVerfolgt) {
  archiv::TestOrdner draussen;
  const auto ziel = draussen.pfad() / "ziel";
  const auto medien = t.ordner.pfad() / "medien";
  const std::string name = medienDateiname(kChat, "V1", "audio/ogg");
  audio("V1", "fremde Bytes", "audio/ogg", true);

  // The folder itself is a link: refused, nothing lands where it points.
  std::filesystem::create_directory(ziel);
  std::filesystem::create_directory_symlink(ziel, medien);
  Antwort antwort = hole(kChat, "V1");
  EXPECT_EQ(antwort.status, 502) << antwort.koerper;
  EXPECT_TRUE(std::filesystem::is_empty(ziel));

  // A link under the file's name: replaced by the file, its target untouched.
  std::filesystem::remove(medien);
  std::filesystem::create_directory(medien);
  { std::ofstream(ziel / "wichtig") << "bleibt"; }
  std::filesystem::create_symlink(ziel / "wichtig", medien / name);
  antwort = hole(kChat, "V1");
  ASSERT_EQ(antwort.status, 200) << antwort.koerper;
  EXPECT_FALSE(std::filesystem::is_symlink(medien / name));
  EXPECT_EQ(lies(medien / name), "fremde Bytes");
  EXPECT_EQ(lies(ziel / "wichtig"), "bleibt");

  // Erasure: a link inside the folder and the folder as a link are removed, not their targets.
  std::filesystem::create_symlink(ziel / "wichtig", medien / "link");
  (void)t.b.allesLoeschen(false, "abgemeldet");
  pollfd p{t.b.ende.lesbar(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 3000), 1);  // the erasure's last task has run
  EXPECT_EQ(t.b.ende.nimm(), 3);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(medien)));
  EXPECT_EQ(lies(ziel / "wichtig"), "bleibt");

  std::filesystem::create_directory_symlink(ziel, medien);
  (void)t.b.allesLoeschen(false, "abgemeldet");
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  EXPECT_EQ(t.b.ende.nimm(), 3);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(medien)));
  EXPECT_EQ(lies(ziel / "wichtig"), "bleibt");
}

TEST_F(Medien, ErneutesHolenUeberschreibtDieselbeDatei) {
  audio("V1", "alt", "audio/ogg", true);
  auto erste = json(hole(kChat, "V1"));
  audio("V1", "neuer Inhalt", "audio/ogg", true);  // a second delivery replaces the bytes
  auto zweite = json(hole(kChat, "V1"));
  EXPECT_EQ(erste["datei"], zweite["datei"]);
  EXPECT_EQ(lies(zweite["datei"]), "neuer Inhalt");
  EXPECT_EQ(dateien().size(), 1u);
}

TEST_F(Medien, NebenlaeufigZweiAnfragenFuerDieselbeNachricht) {
  audio("V1", "groesse:3000000", "audio/ogg", true);
  for (int runde = 0; runde < 5; ++runde) {
    Antwort a, b;
    std::atomic<bool> lesen{true};
    std::string gelesen = "ok";
    std::thread leser([&] {
      // A reader never sees a partial file: the file is absent or whole.
      const std::string pfad = (t.ordner.pfad() / "medien" / medienDateiname(kChat, "V1", "audio/ogg")).string();
      while (lesen) {
        std::error_code ec;
        auto groesse = std::filesystem::file_size(pfad, ec);
        if (!ec && groesse != 3000000u) gelesen = "teilweise: " + std::to_string(groesse);
      }
    });
    std::thread eins([&] { a = hole(kChat, "V1"); });
    std::thread zwei([&] { b = hole(kChat, "V1"); });
    eins.join();
    zwei.join();
    lesen = false;
    leser.join();
    EXPECT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(b.status, 200) << b.koerper;
    EXPECT_EQ(gelesen, "ok");
    EXPECT_EQ(dateien(), std::vector<std::string>{medienDateiname(kChat, "V1", "audio/ogg")});
  }
}

}  // namespace
}  // namespace talsteg
