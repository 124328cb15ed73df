// Black-box tests of build/bin/auge on the in-memory desktop: framing, the envelope, the
// field rules and the command line, seen through standard input and output only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "auge/test/kindprozess.h"
#include "gemeinsam/json.h"

namespace auge {
namespace {

using test::Kindprozess;
namespace fs = std::filesystem;

const std::string statusAntwort = R"({"ok":true,"bildschirm":true,"bedienung":true,"sichereEingabe":false)";

// A desktop with one application (pid 4242) whose window holds 20 buttons, and one window
// (fid 10) of it whose capture is a 1600 by 100 gradient.
class AugeBinaer : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner_ = fs::temp_directory_path() / ("auge-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(ordner_);
    gemeinsam::Json knoepfe = gemeinsam::Json::array();
    for (int i = 0; i < 20; ++i) {
      knoepfe.push_back({{"attribute",
                          {{"AXRole", "AXButton"},
                           {"AXTitle", "Knopf " + std::to_string(i)},
                           {"AXPosition", {10, 20 * i}},
                           {"AXSize", {80, 18}}}}});
    }
    const gemeinsam::Json szene = {
        {"vornPid", 4242},
        {"anwendungen",
         {{{"pid", 4242},
           {"bundle", "org.beispiel.editor"},
           {"fenster", {{"attribute", {{"AXRole", "AXWindow"}}}, {"kinder", knoepfe}}}}}},
        {"fenster",
         {{{"fid", 10}, {"pid", 4242}, {"app", "Editor"}, {"titel", "Brief"},
           {"rahmen", {0, 0, 3000, 1001}}}}},
        {"bilder", {{{"fid", 10}, {"breite", 1600}, {"hoehe", 100}, {"muster", "verlauf"}}}},
    };
    szene_ = ordner_ / "szene.json";
    std::ofstream(szene_) << szene.dump();
  }
  void TearDown() override { fs::remove_all(ordner_); }

  std::unique_ptr<Kindprozess> starte(std::vector<std::string> argumente = {}) {
    return std::make_unique<Kindprozess>(argumente,
                                         std::vector<std::string>{"AUGE_TESTSZENE=" + szene_.string()});
  }

  // Sends the bytes, closes the input and returns every reply line; the process must end
  // with status 0 and write nothing to standard error.
  std::vector<std::string> gespraech(const std::string& eingabe,
                                     std::vector<std::string> argumente = {}) {
    auto kind = starte(std::move(argumente));
    kind->schreibe(eingabe);
    kind->schliesseEingabe();
    EXPECT_EQ(kind->warte(), 0);
    EXPECT_EQ(kind->fehlerAusgabe, "");
    std::vector<std::string> zeilen;
    std::string rest = kind->rest;
    for (std::size_t pos; (pos = rest.find('\n')) != std::string::npos;) {
      zeilen.push_back(rest.substr(0, pos));
      rest.erase(0, pos + 1);
    }
    EXPECT_EQ(rest, "") << "unterminated output";
    return zeilen;
  }

  fs::path ordner_;
  fs::path szene_;
};

TEST_F(AugeBinaer, AnswersEachLineWithTheEnvelope) {
  struct Fall {
    std::string zeile;
    std::string antwort;
  };
  const std::string tief(100000, '[');
  const std::vector<Fall> faelle = {
      {"", R"({"ok":false,"fehler":"eingabe"})"},
      {"[1,2]", R"({"ok":false,"fehler":"eingabe"})"},
      {R"("status")", R"({"ok":false,"fehler":"eingabe"})"},
      {"{\"befehl\":\"status\"", R"({"ok":false,"fehler":"eingabe"})"},
      {"\xff\xfe{}", R"({"ok":false,"fehler":"eingabe"})"},
      {std::string("{\"befehl\":\"status\"\0}", 20), R"({"ok":false,"fehler":"eingabe"})"},
      {"{\"befehl\":\"st\xffus\"}", R"({"ok":false,"fehler":"eingabe"})"},
      {tief, R"({"ok":false,"fehler":"eingabe"})"},
      {R"({"befehl":"status","id":1e400})", R"({"ok":false,"fehler":"eingabe"})"},
      {R"({"id":7})", R"({"ok":false,"fehler":"eingabe","id":7})"},
      {R"({"befehl":5,"id":[1]})", R"({"ok":false,"fehler":"eingabe","id":[1]})"},
      {R"({"befehl":"Status","id":"a"})", R"({"ok":false,"fehler":"befehl","id":"a"})"},
      {R"({"befehl":"status","id":null})", statusAntwort + R"(,"id":null})"},
      {R"({"befehl":"status","id":{"x":"<&>"}})", statusAntwort + R"(,"id":{"x":"\u003c\u0026\u003e"}})"},
      {R"({"befehl":"baum","pid":null})", R"({"ok":false,"fehler":"intern"})"},
      {R"({"befehl":"baum","pid":null,"id":3})", R"({"ok":false,"fehler":"intern","id":3})"},
      {"\r", R"({"ok":false,"fehler":"eingabe"})"},
  };
  std::string eingabe;
  for (const Fall& f : faelle) eingabe += f.zeile + "\n";
  const auto zeilen = gespraech(eingabe);
  ASSERT_EQ(zeilen.size(), faelle.size());
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    EXPECT_EQ(zeilen[i], faelle[i].antwort) << "line " << i << ": " << faelle[i].zeile.substr(0, 60);
  }
}

TEST_F(AugeBinaer, FramesLinesAcrossReads) {
  auto kind = starte();
  // Two requests in one write come back in order, each on its own line.
  kind->schreibe("{\"befehl\":\"status\",\"id\":1}\n{\"befehl\":\"x\",\"id\":2}\n");
  EXPECT_EQ(kind->zeile(), statusAntwort + R"(,"id":1})");
  EXPECT_EQ(kind->zeile(), R"({"ok":false,"fehler":"befehl","id":2})");
  // A request split over several writes is answered once its line feed arrives.
  kind->schreibe("{\"befehl\":\"sta");
  EXPECT_EQ(kind->zeile(std::chrono::milliseconds(100)), std::nullopt);
  kind->schreibe("tus\",\"id\":3}");
  EXPECT_EQ(kind->zeile(std::chrono::milliseconds(100)), std::nullopt);
  kind->schreibe("\n{\"id\":4}");
  EXPECT_EQ(kind->zeile(), statusAntwort + R"(,"id":3})");
  // The unfinished line is not answered at the end of input.
  kind->schliesseEingabe();
  EXPECT_EQ(kind->warte(), 0);
  EXPECT_EQ(kind->rest, "");
  EXPECT_EQ(kind->fehlerAusgabe, "");
}

TEST_F(AugeBinaer, EndsWithoutReplyWhenALineOutgrowsTheBuffer) {
  auto kind = starte();
  kind->schreibe("{\"befehl\":\"status\"}\n");
  EXPECT_EQ(kind->zeile(), statusAntwort + "}");
  // 1,048,576 pending bytes are allowed; one more ends the process.
  kind->schreibe(std::string(1048576, ' '));
  kind->schreibe("x");
  EXPECT_EQ(kind->warte(), 0);
  EXPECT_EQ(kind->rest, "");
  EXPECT_EQ(kind->fehlerAusgabe, "");
}

TEST_F(AugeBinaer, LongLineWithinTheBoundIsAnswered) {
  std::string zeile = R"({"befehl":"status","id":")" + std::string(1000000, 'a') + "\"}";
  const auto zeilen = gespraech(zeile + "\n");
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0].size(), statusAntwort.size() + 7 + 1000000 + 2);
}

TEST_F(AugeBinaer, FieldRules) {
  struct Fall {
    std::string anfrage;
    std::string erwartet;  // the failure word, or "ok:<n>" for n listed elements, or a member
  };
  const std::vector<Fall> faelle = {
      {R"({"befehl":"baum"})", "eigen"},
      {R"({"befehl":"baum","pid":false})", "eigen"},
      {R"({"befehl":"baum","pid":"abc"})", "eigen"},
      {R"({"befehl":"baum","pid":-4242.9})", "eigen"},
      {R"({"befehl":"baum","pid":[]})", "intern"},
      {R"({"befehl":"baum","pid":{}})", "intern"},
      {R"({"befehl":"baum","pid":true})", "ok:0"},
      {R"({"befehl":"baum","pid":4242.9})", "ok:20"},
      {R"({"befehl":"baum","pid":" 4242xyz"})", "ok:20"},
      {R"({"befehl":"baum","pid":4242,"max":"12.9"})", "ok:12"},
      {R"({"befehl":"baum","pid":4242,"max":true})", "ok:10"},
      {R"({"befehl":"baum","pid":4242,"max":false})", "ok:20"},
      {R"({"befehl":"baum","pid":4242,"max":null})", "intern"},
      {R"({"befehl":"foto","fid":"10"})", "intern"},
      {R"({"befehl":"foto","fid":null})", "intern"},
      {R"({"befehl":"foto","fid":0.9})", "eingabe"},
      {R"({"befehl":"foto","fid":-3})", "eingabe"},
      {R"({"befehl":"foto","fid":false})", "eingabe"},
      {R"({"befehl":"foto","fid":true})", "fenster_weg"},
      {R"({"befehl":"foto","fid":10.7,"maxBreite":"abc"})", "breite:1280"},
      {R"({"befehl":"foto","fid":10,"maxBreite":"800.9px"})", "breite:800"},
      {R"({"befehl":"foto","fid":10,"maxBreite":true})", "breite:200"},
      {R"({"befehl":"foto","fid":10,"maxBreite":[800]})", "intern"},
      {R"({"befehl":"anfragen"})", "eingabe"},
      {R"({"befehl":"anfragen","recht":"Bildschirm"})", "eingabe"},
      {R"({"befehl":"anfragen","recht":5})", "intern"},
      {R"({"befehl":"anfragen","recht":null})", "intern"},
      {R"({"befehl":"baum","pid":4242})", "ok:20"},
      {R"({"befehl":"aktion","pid":0,"art":5})", "eigen"},
      {R"({"befehl":"aktion","pid":4242,"eid":"e1","art":5})", "intern"},
      {R"({"befehl":"aktion","pid":4242,"eid":1,"art":"fokus"})", "element"},
      {R"({"befehl":"aktion","pid":4242,"eid":"e1","art":"setzen","wert":5})", "eingabe"},
      {R"({"befehl":"taste","pid":4242,"taste":5})", "taste"},
      {R"({"befehl":"taste","pid":4242,"taste":"tab"})", "ok"},
  };
  std::string eingabe = R"({"befehl":"baum","pid":4242})" "\n";
  for (const Fall& f : faelle) eingabe += f.anfrage + "\n";
  const auto zeilen = gespraech(eingabe);
  ASSERT_EQ(zeilen.size(), faelle.size() + 1);
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const auto antwort = gemeinsam::Json::parse(zeilen[i + 1]);
    const std::string& e = faelle[i].erwartet;
    if (e.starts_with("ok")) {
      ASSERT_TRUE(antwort["ok"].get<bool>()) << faelle[i].anfrage << " -> " << zeilen[i + 1];
      if (e.size() > 3) {
        EXPECT_EQ(antwort["elemente"].size(), std::stoul(e.substr(3))) << faelle[i].anfrage;
      }
    } else if (e.starts_with("breite:")) {
      ASSERT_TRUE(antwort["ok"].get<bool>()) << faelle[i].anfrage << " -> " << zeilen[i + 1];
      EXPECT_EQ(antwort["breite"], std::stoi(e.substr(7))) << faelle[i].anfrage;
    } else {
      EXPECT_EQ(zeilen[i + 1], R"({"ok":false,"fehler":")" + e + "\"}") << faelle[i].anfrage;
    }
  }
}

TEST_F(AugeBinaer, CommandLineNamesTheParent) {
  struct Fall {
    std::vector<std::string> argumente;
    bool sichtbar;  // the window of pid 4242 is listed
  };
  const std::vector<Fall> faelle = {
      {{}, true},
      {{"--eigen-pid", "4242"}, false},
      {{"--eigen-pid", "4242abc"}, false},
      {{"--eigen-pid", "abc"}, true},
      {{"--eigen-pid"}, true},
      {{"--tmp", "--eigen-pid", "4242"}, false},
      {{"--eigen-pid", "4242", "--eigen-pid", "1"}, true},
      {{"x", "--eigen-pid", "4242", "y"}, false},
      {{"--eigen-pid", "--tmp"}, true},
      {{"--eigen-pid=4242"}, false},
      {{"--tmp", "/t", "--eigen-pid=4242abc"}, false},
      {{"--eigen-pid=", "4242"}, true},
      {{"--eigen-pid", "4242", "--eigen-pid=1"}, true},
      {{"--eigen-pid=1", "--eigen-pid", "4242"}, false},
      {{"--EIGEN-PID=4242"}, true},
  };
  for (const Fall& f : faelle) {
    const auto zeilen = gespraech("{\"befehl\":\"fenster\"}\n", f.argumente);
    ASSERT_EQ(zeilen.size(), 1u);
    const auto antwort = gemeinsam::Json::parse(zeilen[0]);
    EXPECT_EQ(antwort["fenster"].size(), f.sichtbar ? 1u : 0u) << ::testing::PrintToString(f.argumente);
  }
}

// The test process starts auge, so it is auge's parent: its window and controls, added to the
// desktop, stay untouched whatever the command line names.
TEST_F(AugeBinaer, NeverTouchesTheProcessThatStartedIt) {
  const std::int32_t ich = ::getpid();
  auto szene = gemeinsam::Json::parse(std::ifstream(szene_));
  szene["anwendungen"].push_back(
      {{"pid", ich},
       {"bundle", "org.beispiel.assistent"},
       {"fenster",
        {{"attribute", {{"AXRole", "AXWindow"}}},
         {"kinder",
          {{{"attribute",
             {{"AXRole", "AXButton"}, {"AXTitle", "Senden"}, {"AXPosition", {1, 1}},
              {"AXSize", {40, 20}}}}}}}}}});
  szene["fenster"].push_back({{"fid", 11}, {"pid", ich}, {"app", "Assistent"}, {"titel", "Entwurf"},
                              {"rahmen", {0, 0, 400, 300}}});
  szene["bilder"].push_back({{"fid", 11}, {"breite", 400}, {"hoehe", 300}, {"muster", "verlauf"}});
  std::ofstream(szene_) << szene.dump();

  const std::string pid = std::to_string(ich);
  // Unprotected, these would answer: a listed window, an image, one element, "element"
  // (no walk came before) and a key press.
  const std::string eingabe = "{\"befehl\":\"fenster\"}\n"
                              "{\"befehl\":\"foto\",\"fid\":11}\n"
                              "{\"befehl\":\"baum\",\"pid\":" + pid + "}\n"
                              "{\"befehl\":\"aktion\",\"pid\":" + pid +
                              ",\"eid\":\"e1\",\"art\":\"druecken\"}\n"
                              "{\"befehl\":\"taste\",\"pid\":" + pid + ",\"taste\":\"tab\"}\n";
  for (const std::vector<std::string>& argumente :
       std::vector<std::vector<std::string>>{{}, {"--eigen-pid", "4242"}, {"--eigen-pid=1"}}) {
    const auto zeilen = gespraech(eingabe, argumente);
    ASSERT_EQ(zeilen.size(), 5u) << ::testing::PrintToString(argumente);
    const auto fenster = gemeinsam::Json::parse(zeilen[0])["fenster"];
    for (const auto& f : fenster) EXPECT_NE(f["pid"], ich) << zeilen[0];
    // The other program's window is listed unless the command line names it.
    EXPECT_EQ(fenster.size(), argumente.size() == 2 ? 0u : 1u) << ::testing::PrintToString(argumente);
    for (std::size_t i = 1; i < zeilen.size(); ++i) {
      EXPECT_EQ(zeilen[i], R"({"ok":false,"fehler":"eigen"})") << ::testing::PrintToString(argumente);
    }
  }
}

TEST(AugeOhneAnzeige, GrantsNothingAndRefusesToOperate) {
  // The real desktop is chosen, but no display opens: nothing may look permitted.
  Kindprozess kind({}, {"AUGE_PLATTFORM=x11", "DISPLAY=:4711"});
  kind.schreibe(
      "{\"befehl\":\"status\"}\n{\"befehl\":\"anfragen\",\"recht\":\"bedienung\"}\n"
      "{\"befehl\":\"fenster\"}\n{\"befehl\":\"taste\",\"pid\":1,\"taste\":\"tab\"}\n");
  EXPECT_EQ(kind.zeile(), R"({"ok":true,"bildschirm":false,"bedienung":false,"sichereEingabe":false})");
  EXPECT_EQ(kind.zeile(), R"({"ok":true,"bedienung":false})");
  EXPECT_EQ(kind.zeile(), R"({"ok":true,"fenster":[]})");
  EXPECT_EQ(kind.zeile(), R"({"ok":false,"fehler":"recht_fehlt"})");
  kind.schliesseEingabe();
  EXPECT_EQ(kind.warte(), 0);
  EXPECT_EQ(kind.fehlerAusgabe, "");
}

TEST_F(AugeBinaer, EndsAtEndOfInputWithNothingOnStandardError) {
  const auto zeilen = gespraech("");
  EXPECT_TRUE(zeilen.empty());
}

}  // namespace
}  // namespace auge
