// Black-box tests of build/bin/ocr: arguments, whole-run errors, page lines, languages, and
// that nothing ever reaches standard error.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "gemeinsam/json.h"
#include "ocr/testordner.h"

extern char** environ;

namespace ocr {
namespace {

struct Ergebnis {
  int status = -1;
  std::string aus;
  std::string fehler;
};

Ergebnis starte(const std::vector<std::string>& argumente) {
  TestOrdner ordner;
  const auto aus = (ordner.pfad() / "aus").string();
  const auto fehler = (ordner.pfad() / "fehler").string();
  std::vector<std::string> alle{OCR_PROGRAMM};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  for (auto& a : alle) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 1, aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&aktionen, 2, fehler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Ergebnis ergebnis;
  if (posix_spawn(&pid, argv[0], &aktionen, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    ergebnis.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&aktionen);
  ergebnis.aus = leseDatei(aus);
  ergebnis.fehler = leseDatei(fehler);
  return ergebnis;
}

std::vector<gemeinsam::Json> zeilen(const std::string& aus) {
  std::vector<gemeinsam::Json> ergebnis;
  std::istringstream strom(aus);
  for (std::string zeile; std::getline(strom, zeile);) ergebnis.push_back(gemeinsam::Json::parse(zeile));
  return ergebnis;
}

TEST(Programm, BeendetDenLaufBeiAufrufDateiUndPasswortfehlernMitStatus2) {
  const struct {
    std::vector<std::string> argumente;
    const char* zeile;
  } faelle[] = {
      {{}, R"({"fehler":"aufruf"})"},
      {{"gibt/es/nicht.pdf"}, R"({"fehler":"aufruf"})"},  // the file is not even looked at
      {{"gibt/es/nicht.pdf", "1"}, R"({"fehler":"pdf"})"},
      {{"testdaten", "1"}, R"({"fehler":"pdf"})"},
      {{"testdaten/kein_pdf.pdf", "1,2"}, R"({"fehler":"pdf"})"},
      {{"testdaten/passwort.pdf", "1"}, R"({"fehler":"passwort"})"},
      {{"testdaten/passwort.pdf", "x", "en-US"}, R"({"fehler":"passwort"})"},
  };
  for (const auto& fall : faelle) {
    const auto ergebnis = starte(fall.argumente);
    const std::string name = fall.argumente.empty() ? "(ohne)" : fall.argumente[0];
    EXPECT_EQ(ergebnis.status, 2) << name;
    EXPECT_EQ(ergebnis.aus, std::string(fall.zeile) + "\n") << name;
    EXPECT_EQ(ergebnis.fehler, "") << name;
  }
}

TEST(Programm, BeantwortetDieGelistetenSeitenInIhrerReihenfolge) {
  auto ergebnis = starte({"testdaten/fuenf_seiten.pdf", "3,1,3"});
  EXPECT_EQ(ergebnis.status, 0);
  EXPECT_EQ(ergebnis.fehler, "");
  EXPECT_EQ(ergebnis.aus, "{\"seite\":3,\"text\":\"Seite 3\"}\n{\"seite\":1,\"text\":\"Seite 1\"}\n"
                          "{\"seite\":3,\"text\":\"Seite 3\"}\n");

  for (const char* seiten : {"0,9,x", "", "-1,,99999999999999999999999"}) {
    ergebnis = starte({"testdaten/fuenf_seiten.pdf", seiten});
    EXPECT_EQ(ergebnis.status, 0) << seiten;
    EXPECT_EQ(ergebnis.aus, "") << seiten;
    EXPECT_EQ(ergebnis.fehler, "") << seiten;
  }
}

TEST(Programm, LiestSeitenJederGroesseUndDokumenteMitLeeremPasswort) {
  auto ergebnis = starte({"testdaten/formate.pdf", " 1,2abc,+3,4,5"});
  EXPECT_EQ(ergebnis.status, 0);
  EXPECT_EQ(ergebnis.fehler, "");
  EXPECT_EQ(ergebnis.aus, "{\"seite\":1,\"text\":\"\"}\n{\"seite\":2,\"text\":\"\"}\n{\"seite\":3,\"text\":\"\"}\n"
                          "{\"seite\":4,\"text\":\"\"}\n{\"seite\":5,\"text\":\"\"}\n");

  ergebnis = starte({"testdaten/leeres_passwort.pdf", "5"});
  EXPECT_EQ(ergebnis.status, 0);
  EXPECT_EQ(ergebnis.aus, "{\"seite\":5,\"text\":\"Seite 5\"}\n");
  EXPECT_EQ(ergebnis.fehler, "");
}

// With "en-US" alone the German model is not loaded, so the umlauts of the page's German lines
// are lost while its English lines still come out whole.
TEST(Programm, SprachenErsetzenDieVorgabe) {
  const auto ergebnis = starte({"testdaten/text.pdf", "1", "en-US"});
  EXPECT_EQ(ergebnis.status, 0);
  EXPECT_EQ(ergebnis.fehler, "");
  const auto seiten = zeilen(ergebnis.aus);
  ASSERT_EQ(seiten.size(), 1u);
  const std::string text = seiten[0].at("text");
  EXPECT_NE(text.find("The quick brown fox jumps over the lazy dog near the river.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ü"), std::string::npos) << text;
  EXPECT_EQ(text.find("Prüfung"), std::string::npos) << text;
}

// A page listed twice: the first time other pages are left and it is read whole, the second
// time it is the last and, with two cores, cut into strips read side by side. Both lines agree.
TEST(Programm, DieLetzteSeiteGeteiltGibtDenselbenTextWieGanz) {
  const auto ergebnis = starte({"testdaten/text.pdf", "1,1"});
  EXPECT_EQ(ergebnis.status, 0);
  EXPECT_EQ(ergebnis.fehler, "");
  const auto seiten = zeilen(ergebnis.aus);
  ASSERT_EQ(seiten.size(), 2u);
  EXPECT_FALSE(seiten[0].contains("fehler"));
  EXPECT_NE(seiten[0].at("text"), "");
  EXPECT_EQ(seiten[1], seiten[0]);
}

// Three columns of running text whose rows stand level across the columns: read column by
// column, whole and cut alike. Each line begins with its column and number ("B07"); the
// recogniser may read a 0 as O.
TEST(Programm, LiestDreiSpaltenSpalteFuerSpalte) {
  const auto ergebnis = starte({"testdaten/spalten.pdf", "1,1", "de-DE"});
  EXPECT_EQ(ergebnis.status, 0);
  const auto seiten = zeilen(ergebnis.aus);
  ASSERT_EQ(seiten.size(), 2u);
  EXPECT_EQ(seiten[1], seiten[0]);
  std::vector<std::string> gelesen;
  std::istringstream text(seiten[0].at("text").get<std::string>());
  for (std::string zeile; std::getline(text, zeile);) {
    const std::string marke = zeile.substr(0, zeile.find(' '));
    if (marke.size() < 3 || marke.find_first_of("ABC") != 0) continue;
    std::string ziffern;
    for (const char c : marke.substr(1)) ziffern += c == 'O' ? '0' : c;
    if (ziffern.find_first_not_of("0123456789") != std::string::npos) continue;
    gelesen.push_back(marke.substr(0, 1) + std::to_string(std::stoi(ziffern)));
  }
  std::vector<std::string> erwartet;
  for (const char* spalte : {"A", "B", "C"}) {
    for (int i = 1; i <= 12; ++i) erwartet.push_back(spalte + std::to_string(i));
  }
  EXPECT_EQ(gelesen, erwartet);
}

// A receipt scanned small in pale purple on pink paper (blasser_bon.pdf): read as it is, its
// print is lost but for a few figures; read once more enlarged, most lines are found. Counted:
// the receipt's words found whole (punctuation around them stripped), whole page and cut alike.
TEST(Programm, BlasserDruckAufFarbigemPapierWirdGefunden) {
  const auto ergebnis = starte({"testdaten/blasser_bon.pdf", "1,1", "en-US"});
  EXPECT_EQ(ergebnis.status, 0);
  const auto seiten = zeilen(ergebnis.aus);
  ASSERT_EQ(seiten.size(), 2u);
  EXPECT_EQ(seiten[1], seiten[0]);
  const std::set<std::string> worte{"HARDWARE", "ENTERPRISE", "SDN",   "BHD",       "JALAN",  "SETIA",     "INDAH",
                                    "SEKSYEN",  "SHAH",       "ALAM",  "RECEIPT",   "DATE",   "TIME",      "ITEM",
                                    "QTY",      "AMOUNT",     "PLUG",  "TOP",       "CABLE",  "TIE",       "WALL",
                                    "HOOK",     "SUB-TOTAL",  "TOTAL", "ROUNDING",  "CASH",   "CHANGE",    "GOODS",
                                    "SOLD",     "ARE",        "NOT",   "REFUNDABLE", "THANK", "YOU",       "FOR",
                                    "CHOOSING", "US"};
  std::set<std::string> gefunden;
  std::istringstream text(seiten[0].at("text").get<std::string>());
  for (std::string wort; text >> wort;) {
    const auto anfang = wort.find_first_not_of(".,:;'\"");
    if (anfang == std::string::npos) continue;
    wort = wort.substr(anfang, wort.find_last_not_of(".,:;'\"") + 1 - anfang);
    if (worte.contains(wort)) gefunden.insert(wort);
  }
  EXPECT_GE(gefunden.size(), 5u) << seiten[0].at("text").get<std::string>();
}

TEST(Programm, SeitenOhneNutzbaresSprachmodellMeldenVision) {
  for (const char* sprachen : {"fr-FR", "", " de-DE", "xx,,"}) {
    const auto ergebnis = starte({"testdaten/fuenf_seiten.pdf", "2,1", sprachen});
    EXPECT_EQ(ergebnis.status, 0) << sprachen;
    EXPECT_EQ(ergebnis.aus, "{\"seite\":2,\"text\":\"\",\"fehler\":\"vision\"}\n"
                            "{\"seite\":1,\"text\":\"\",\"fehler\":\"vision\"}\n") << sprachen;
    EXPECT_EQ(ergebnis.fehler, "") << sprachen;
  }
  // A tag without a model is left out when another one has a model.
  const auto ergebnis = starte({"testdaten/fuenf_seiten.pdf", "4", "fr-FR,,en-US"});
  EXPECT_EQ(ergebnis.aus, "{\"seite\":4,\"text\":\"Seite 4\"}\n");
}

}  // namespace
}  // namespace ocr
