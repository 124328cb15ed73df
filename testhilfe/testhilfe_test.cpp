// The shared test support: child processes, temporary folders and waiting.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "testhilfe/ordner.h"
#include "testhilfe/prozess.h"
#include "testhilfe/warten.h"

namespace testhilfe {
namespace {

using namespace std::chrono_literals;

TEST(Kindprozess, ZeilenEingabeFehlerausgabeUndAustrittscode) {
  Kindprozess p("/bin/sh", {"-c", "read x; echo \"eins $x\"; printf 'zwei'; echo fehler >&2; exit 7"});
  ASSERT_TRUE(p.schreibe("hallo\n"));
  EXPECT_EQ(p.zeile(), "eins hallo");
  EXPECT_EQ(p.warte(), 7);
  EXPECT_EQ(p.restAusgabe(), "zwei");  // a last line without its line feed is no line
  EXPECT_EQ(p.fehlerText(), "fehler\n");
}

TEST(Kindprozess, UmgebungSignalUndFristen) {
  Kindprozess p("/bin/sh", {"-c", "echo \"$NUR\" \"${HOME:-leer}\"; trap '' TERM; exec sleep 30"},
                std::vector<std::string>{"NUR=da"});
  EXPECT_EQ(p.zeile(), "da leer");
  EXPECT_EQ(p.zeile(50ms), std::nullopt);  // nothing more within the time
  EXPECT_EQ(p.warte(50ms), std::nullopt);
  p.signal(SIGKILL);
  EXPECT_EQ(p.warte(), 128 + SIGKILL);
  EXPECT_THROW(Kindprozess("/gibt/es/nicht", {}), std::runtime_error);
}

TEST(TempOrdner, NeuLeerUndDanachFort) {
  std::filesystem::path pfad;
  {
    TempOrdner a("probe"), b("probe");
    pfad = a.pfad();
    EXPECT_NE(a.pfad(), b.pfad());
    EXPECT_TRUE(std::filesystem::is_empty(a.pfad()));
    EXPECT_EQ(a.pfad().filename().string().rfind("probe-", 0), 0u);
    const auto datei = a.schreibe("tief/innen/datei", std::string("a\0b", 3));
    EXPECT_EQ(leseDatei(datei), std::string("a\0b", 3));
    EXPECT_EQ(a.datei("tief/innen/datei"), datei.string());
  }
  EXPECT_FALSE(std::filesystem::exists(pfad));
}

TEST(WarteBis, WahrSobaldDieBedingungGiltSonstFalschNachDerFrist) {
  std::atomic<bool> gesetzt{false};
  std::thread setzer([&] {
    std::this_thread::sleep_for(20ms);
    gesetzt = true;
  });
  EXPECT_TRUE(warteBis([&] { return gesetzt.load(); }));
  setzer.join();
  EXPECT_FALSE(warteBis([] { return false; }, 20ms));
}

}  // namespace
}  // namespace testhilfe
