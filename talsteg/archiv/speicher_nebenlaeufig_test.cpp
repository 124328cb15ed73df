#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "talsteg/archiv/speicher.h"
#include "talsteg/archiv/test_archiv.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

archiv::Nachricht nachricht(int schreiber, int i) {
  archiv::Nachricht n;
  n.chat = std::to_string(schreiber) + "@s.whatsapp.net";
  n.id = std::to_string(i);
  n.zeit = i;
  n.text = "Text " + std::to_string(i);
  return n;
}

TEST(SpeicherNebenlaeufig, WritersAndReadersAtOnceLoseNoRowAndNeverFail) {
  TestOrdner ordner;
  auto offen = OeffneSpeicher(ordner.datei("nachrichten.db"));
  ASSERT_TRUE(offen) << offen.error().text;
  Speicher& speicher = **offen;

  constexpr int schreiber = 4, jeSchreiber = 150, leser = 3;
  std::atomic<int> fehlschlaege{0};
  std::atomic<bool> fertig{false};
  std::vector<std::thread> threads;
  for (int s = 0; s < schreiber; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < jeSchreiber; ++i) {
        const auto n = nachricht(s, i);
        if (!speicher.Chat(n.chat, "Chat " + std::to_string(s), false, n.zeit) ||
            !speicher.Nachricht(n, "", std::nullopt)) {
          ++fehlschlaege;
        }
      }
    });
  }
  for (int l = 0; l < leser; ++l) {
    threads.emplace_back([&, l] {
      while (!fertig.load()) {
        const std::string chat = std::to_string(l) + "@s.whatsapp.net";
        auto medien = speicher.Medien(chat, "0");
        if (!speicher.Chats("Chat", 20) || !speicher.Nachrichten(chat, 0, 30) ||
            !speicher.Suche("Text", "", 30) || (!medien && !istNichtGefunden(medien.error()))) {
          ++fehlschlaege;
        }
        speicher.ChatName(chat);
        speicher.Zahlen();
      }
    });
  }
  for (int s = 0; s < schreiber; ++s) {
    threads[static_cast<std::size_t>(s)].join();
  }
  fertig = true;
  for (std::size_t t = schreiber; t < threads.size(); ++t) {
    threads[t].join();
  }
  EXPECT_EQ(fehlschlaege.load(), 0);
  EXPECT_EQ(speicher.Zahlen(), (Anzahlen{schreiber, schreiber * jeSchreiber}));
  for (int s = 0; s < schreiber; ++s) {
    auto alle = speicher.Nachrichten(std::to_string(s) + "@s.whatsapp.net", 0, 1000);
    ASSERT_TRUE(alle);
    ASSERT_EQ(alle->size(), static_cast<std::size_t>(jeSchreiber));
    EXPECT_EQ(alle->back().zeit, jeSchreiber - 1);
  }
}

TEST(SpeicherNebenlaeufig, CloseWhileOthersWorkGivesClosedErrorsOnly) {
  TestOrdner ordner;
  auto offen = OeffneSpeicher(ordner.datei("nachrichten.db"));
  ASSERT_TRUE(offen) << offen.error().text;
  Speicher& speicher = **offen;

  std::atomic<int> falscheFehler{0};
  std::atomic<bool> geschlossen{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !geschlossen.load() || i < 50; ++i) {
        auto r = speicher.Nachricht(nachricht(t, i), "", std::nullopt);
        auto q = speicher.Suche("Text", "", 5);
        for (const auto& f : {fehlerVon(r), fehlerVon(q)}) {
          if (f != Fehler{} && f.art != FehlerArt::geschlossen) {
            ++falscheFehler;
          }
        }
        if (i > 10000) {
          break;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread a([&] { speicher.Close(); });
  std::thread b([&] { speicher.Close(); });
  a.join();
  b.join();
  geschlossen = true;
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(falscheFehler.load(), 0);
  EXPECT_EQ(speicher.Zahlen(), (Anzahlen{0, 0}));
}

// Writers, searches and counts while the index is built, then Close in the middle of the
// build: only "closed" errors, no thread left; the next opening completes an exact index.
TEST(SpeicherNebenlaeufig, SearchesAndWritesBesideTheIndexBuildAndCloseDuringIt) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  altesArchiv(pfad, 6000);
  for (int runde = 0; runde < 2; ++runde) {
    auto offen = OeffneSpeicher(pfad);
    ASSERT_TRUE(offen) << offen.error().text;
    Speicher& speicher = **offen;
    std::atomic<int> falscheFehler{0};
    std::atomic<bool> geschlossen{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; !geschlossen.load() && i < 3000; ++i) {
          std::vector<Fehler> fehler;
          if (t < 2) {
            auto n = nachricht(t, i + 10000 * runde);
            n.text = "Termin " + std::to_string(i);
            fehler.push_back(fehlerVon(speicher.Nachricht(n, "", std::nullopt)));
          } else {
            fehler.push_back(fehlerVon(speicher.Suche(t == 2 ? "Termin" : "Nachricht 5", "", 30)));
            fehler.push_back(fehlerVon(speicher.Chats("", 20)));
            (void)speicher.Zahlen();
          }
          for (const auto& f : fehler) {
            if (f != Fehler{} && f.art != FehlerArt::geschlossen) {
              ++falscheFehler;
            }
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(speicher.Close());
    geschlossen = true;
    for (auto& t : threads) {
      t.join();
    }
    EXPECT_EQ(falscheFehler.load(), 0);
  }
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen);
  RohDb roh(pfad);
  ASSERT_TRUE(roh.warteAufIndex());
  EXPECT_EQ(roh.pruefeIndex(true), "ok");
  EXPECT_EQ(roh.gehalteneZahlen(), roh.echteZahlen());
}

}  // namespace
}  // namespace archiv
