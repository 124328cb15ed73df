#include "auge/leseschleife.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "auge/plattform/test/stoerplattform.h"
#include "auge/plattform/test/testdesktop.h"

namespace auge {
namespace {

// The loop on two pipes, run on its own thread.
class Schleife : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(ein_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(aus_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (int fd : {ein_[0], ein_[1], aus_[0], aus_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void schreibe(const std::string& text) {
    ASSERT_EQ(::write(ein_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string ausgabe() {
    ::close(aus_[1]);
    aus_[1] = -1;
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(aus_[0], block, sizeof block)) > 0;) text.append(block, n);
    return text;
  }

  int ein_[2] = {-1, -1};
  int aus_[2] = {-1, -1};
  TestDesktop desktop;
};

TEST_F(Schleife, EndsAfterSilence) {
  StoerPlattform plattform(desktop);
  Kontext kontext{plattform};
  schreibe("{\"befehl\":\"status\"}\n{\"befehl\":");
  // The pipe stays open: only the silence can end the loop.
  Leseschleife(kontext, ein_[0], aus_[1], std::chrono::milliseconds(50)).lauf();
  EXPECT_EQ(ausgabe(), "{\"ok\":true,\"bildschirm\":true,\"bedienung\":true,\"sichereEingabe\":false}\n");
}

TEST_F(Schleife, ACommandThatThrowsBecomesInternAndTheLoopGoesOn) {
  StoerPlattform plattform(desktop);
  plattform.vorAufruf = [](std::string_view name) {
    if (name == "fensterListe") throw std::runtime_error("kaputt");
  };
  Kontext kontext{plattform};
  schreibe("{\"befehl\":\"fenster\",\"id\":1}\n{\"befehl\":\"anfragen\",\"recht\":\"bedienung\"}\n");
  ::close(ein_[1]);
  ein_[1] = -1;
  Leseschleife(kontext, ein_[0], aus_[1]).lauf();
  EXPECT_EQ(ausgabe(),
            "{\"ok\":false,\"fehler\":\"intern\",\"id\":1}\n{\"ok\":true,\"bedienung\":true}\n");
}

TEST_F(Schleife, EndsWhenTheReaderIsGone) {
  Kontext kontext{desktop};
  ::close(aus_[0]);
  aus_[0] = -1;
  schreibe("{\"befehl\":\"status\"}\n");
  ::close(ein_[1]);
  ein_[1] = -1;
  // Writing into a closed pipe fails (SIGPIPE is ignored, as in main); the loop still ends
  // at the end of input.
  auto alt = std::signal(SIGPIPE, SIG_IGN);
  Leseschleife(kontext, ein_[0], aus_[1]).lauf();
  std::signal(SIGPIPE, alt);
}

}  // namespace
}  // namespace auge
