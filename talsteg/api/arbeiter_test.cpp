// The handler thread pool: tasks run side by side up to the ceiling and queue beyond it, idle
// threads end, and the destructor drops what has not started and joins the rest.
#include "talsteg/api/arbeiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "talsteg/bruecke/testhilfe.h"

namespace talsteg {
namespace {

using namespace std::chrono_literals;

TEST(Arbeiter, NebeneinanderBisZurDeckeDannInDerSchlange) {
  Arbeiter arbeiter(3, 100ms);
  std::promise<void> freigabe;
  std::shared_future<void> frei = freigabe.get_future().share();
  std::atomic<int> laufend{0}, fertig{0};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(arbeiter.gib([&] {
      ++laufend;
      frei.wait();
      ++fertig;
    }));
  }
  ASSERT_TRUE(test::warteBis([&] { return laufend == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(laufend, 3);  // two wait for a thread
  EXPECT_EQ(arbeiter.faeden(), 3u);
  freigabe.set_value();
  EXPECT_TRUE(test::warteBis([&] { return fertig == 5; }));
  // Idle threads end by themselves.
  EXPECT_TRUE(test::warteBis([&] { return arbeiter.faeden() == 0; }));
  // And new ones start for new work.
  std::atomic<bool> wieder{false};
  ASSERT_TRUE(arbeiter.gib([&] { wieder = true; }));
  EXPECT_TRUE(test::warteBis([&] { return wieder.load(); }));
}

TEST(Arbeiter, EndeVerwirftWartendeUndWartetAufLaufende) {
  std::atomic<int> begonnen{0}, fertig{0};
  auto gehalten = std::make_shared<int>(0);
  std::weak_ptr<int> beobachter = gehalten;
  {
    Arbeiter arbeiter(1, 10s);
    ASSERT_TRUE(arbeiter.gib([&] {
      ++begonnen;
      std::this_thread::sleep_for(100ms);
      ++fertig;
    }));
    ASSERT_TRUE(arbeiter.gib([&, g = std::move(gehalten)] { ++begonnen; }));
    ASSERT_TRUE(test::warteBis([&] { return begonnen == 1; }));
  }
  EXPECT_EQ(fertig, 1);
  EXPECT_EQ(begonnen, 1);
  EXPECT_TRUE(beobachter.expired());  // the dropped task released what it held
}

}  // namespace
}  // namespace talsteg
