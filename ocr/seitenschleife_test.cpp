#include "ocr/seitenschleife.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "ocr/attrappen.h"

namespace ocr {
namespace {

using namespace std::chrono_literals;

Kasten a6() { return Kasten{.x = 0, .y = 0, .breite = 298, .hoehe = 420}; }

std::vector<std::string> lies(PdfDokument& dokument, const std::vector<long long>& seiten, ErkennerFabrik& fabrik,
                              int arbeiter = 2) {
  std::vector<std::string> zeilen;
  leseSeiten(dokument, seiten, fabrik, arbeiter, [&](const std::string& zeile) { zeilen.push_back(zeile); });
  return zeilen;
}

std::string zeile(int seite) { return "{\"seite\":" + std::to_string(seite) + ",\"text\":\"Seite " + std::to_string(seite) + "\"}"; }

// A gate one thread opens and others wait at, for at most ten seconds.
struct Tor {
  std::mutex mu;
  std::condition_variable cv;
  bool offen = false;
  void oeffne() {
    std::lock_guard sperre(mu);
    offen = true;
    cv.notify_all();
  }
  bool warte() {
    std::unique_lock sperre(mu);
    return cv.wait_for(sperre, 10s, [&] { return offen; });
  }
};

TEST(LeseSeiten, ZeichnetMitDerGeometrieDerSeite) {
  AttrappenDokument dokument({
      {.x = 0, .y = 0, .breite = 612, .hoehe = 792},
      {.x = 0, .y = 0, .breite = 2000, .hoehe = 1000},
      {.x = 0, .y = 0, .breite = 10000, .hoehe = 50},
      {.x = 0, .y = 0, .breite = 0.1, .hoehe = 0.1},
      {.x = 50, .y = -60, .breite = 0, .hoehe = 72},
  });
  AttrappenFabrik fabrik;
  lies(dokument, {1, 2, 3, 4, 5}, fabrik);
  const struct {
    int breite, hoehe;
    double massstab, x, y;
  } erwartet[] = {
      {2550, 3300, 300.0 / 72, 0, 0}, {3500, 1750, 1.75, 0, 0}, {3500, 17, 0.35, 0, 0},
      {1, 1, 300.0 / 72, 0, 0},       {1, 300, 300.0 / 72, 50, -60},
  };
  ASSERT_EQ(dokument.zeichnungen.size(), std::size(erwartet));
  for (size_t i = 0; i < std::size(erwartet); ++i) {
    const auto& [index, z] = dokument.zeichnungen[i];
    EXPECT_EQ(index, static_cast<int>(i));
    EXPECT_EQ(z.breite, erwartet[i].breite) << "Seite " << i + 1;
    EXPECT_EQ(z.hoehe, erwartet[i].hoehe) << "Seite " << i + 1;
    EXPECT_DOUBLE_EQ(z.massstab, erwartet[i].massstab) << "Seite " << i + 1;
    EXPECT_EQ(z.ursprungX, erwartet[i].x);
    EXPECT_EQ(z.ursprungY, erwartet[i].y);
  }
}

TEST(LeseSeiten, BeantwortetDieSeitenInDerGegebenenReihenfolge) {
  AttrappenDokument dokument(std::vector<Kasten>(5, a6()));
  AttrappenFabrik fabrik;
  EXPECT_EQ(lies(dokument, {3, 1, 3}, fabrik), (std::vector<std::string>{zeile(3), zeile(1), zeile(3)}));
}

TEST(LeseSeiten, UebergehtSeitenAusserhalbDesDokumentsOhneZeile) {
  AttrappenDokument dokument(std::vector<Kasten>(5, a6()));
  AttrappenFabrik fabrik;
  const std::vector<long long> seiten{0, 9, -1, 6, std::numeric_limits<long long>::max(),
                                      std::numeric_limits<long long>::min()};
  EXPECT_TRUE(lies(dokument, seiten, fabrik).empty());
  EXPECT_TRUE(dokument.zeichnungen.empty());
  EXPECT_EQ(fabrik.erzeugt, 0);  // no recogniser is loaded for nothing
}

TEST(LeseSeiten, EineSeiteLaedtNurEinenErkenner) {
  AttrappenDokument dokument(std::vector<Kasten>(5, a6()));
  AttrappenFabrik fabrik;
  EXPECT_EQ(lies(dokument, {2}, fabrik), std::vector<std::string>{zeile(2)});
  EXPECT_EQ(fabrik.erzeugt, 1);
  EXPECT_EQ(fabrik.lebend, 0);
}

// --- error paths

TEST(LeseSeiten, BildfehlerBetreffenNurIhreSeite) {
  const double nan = std::nan("");
  AttrappenDokument innen({a6(), a6(), a6(), {.x = 0, .y = 0, .breite = nan, .hoehe = 100},
                           {.x = 0, .y = 0, .breite = -5, .hoehe = 100}, a6()});
  StoerDokument dokument(innen);
  dokument.zeichnenScheitert = {1};
  dokument.kastenFehlt = {2};
  AttrappenFabrik fabrik;
  const std::string bild = R"(,"text":"","fehler":"bild"})";
  EXPECT_EQ(lies(dokument, {1, 2, 3, 4, 5, 6}, fabrik),
            (std::vector<std::string>{zeile(1), "{\"seite\":2" + bild, "{\"seite\":3" + bild,
                                      "{\"seite\":4" + bild, "{\"seite\":5" + bild, zeile(6)}));
  EXPECT_EQ(fabrik.erkannt, 2);
}

TEST(LeseSeiten, ErkennungsfehlerBetreffenNurIhreSeite) {
  AttrappenDokument dokument(std::vector<Kasten>(3, a6()));
  AttrappenFabrik innen;
  StoerFabrik fabrik(innen);
  fabrik.erkennenScheitert = {2};
  EXPECT_EQ(lies(dokument, {1, 2, 3}, fabrik),
            (std::vector<std::string>{zeile(1), R"({"seite":2,"text":"","fehler":"vision"})", zeile(3)}));
}

TEST(LeseSeiten, OhneErkennerMeldetJedeGezeichneteSeiteVision) {
  AttrappenDokument innen(std::vector<Kasten>(3, a6()));
  StoerDokument dokument(innen);
  dokument.zeichnenScheitert = {0};
  AttrappenFabrik attrappe;
  StoerFabrik fabrik(attrappe);
  fabrik.erzeugenScheitert = true;
  EXPECT_EQ(lies(dokument, {1, 2, 3, 2}, fabrik),
            (std::vector<std::string>{R"({"seite":1,"text":"","fehler":"bild"})",
                                      R"({"seite":2,"text":"","fehler":"vision"})",
                                      R"({"seite":3,"text":"","fehler":"vision"})",
                                      R"({"seite":2,"text":"","fehler":"vision"})"}));
}

// --- concurrency

TEST(LeseSeiten, ErkenntZweiSeitenGleichzeitig) {
  AttrappenDokument dokument(std::vector<Kasten>(4, a6()));
  AttrappenFabrik fabrik;
  Tor zweiteLaeuft;
  bool gleichzeitig = false;
  // Page 1 finishes only once page 2 is being recognised: possible only with two workers.
  fabrik.vorErkennung = [&](int seite) {
    if (seite == 1) gleichzeitig = zweiteLaeuft.warte();
    if (seite == 2) zweiteLaeuft.oeffne();
  };
  EXPECT_EQ(lies(dokument, {1, 2, 3, 4}, fabrik), (std::vector<std::string>{zeile(1), zeile(2), zeile(3), zeile(4)}));
  EXPECT_TRUE(gleichzeitig);
  EXPECT_EQ(fabrik.erzeugt, 2);
  EXPECT_EQ(fabrik.threads.size(), 2u);
  EXPECT_EQ(fabrik.lebend, 0);
}

TEST(LeseSeiten, SchreibtJedeZeileSobaldSieUndAlleFrueherenFertigSind) {
  for (int arbeiter : {1, 2}) {
    AttrappenDokument dokument(std::vector<Kasten>(3, a6()));
    AttrappenFabrik fabrik;
    Tor ersteGeschrieben;
    bool rechtzeitig = false;
    fabrik.vorErkennung = [&](int seite) {
      if (seite == 2) rechtzeitig = ersteGeschrieben.warte();
    };
    std::vector<std::string> zeilen;
    leseSeiten(dokument, {1, 2, 3}, fabrik, arbeiter, [&](const std::string& z) {
      zeilen.push_back(z);
      if (z == zeile(1)) ersteGeschrieben.oeffne();
    });
    EXPECT_TRUE(rechtzeitig) << arbeiter << " Arbeiter";
    EXPECT_EQ(zeilen, (std::vector<std::string>{zeile(1), zeile(2), zeile(3)}));
  }
}

// --- pages cut into strips

std::string balkenZeile(int seite, int balken) {
  std::string text = "Seite " + std::to_string(seite);
  for (int k = 1; k <= balken; ++k) text += "\\nZeile " + std::to_string(k);
  return "{\"seite\":" + std::to_string(seite) + ",\"text\":\"" + text + "\"}";
}

TEST(LeseSeiten, TeiltDieLetzteSeiteWennArbeiterFreiBleiben) {
  // Pages with four bars: a page cut in two yields the same line as the whole page. The pages
  // before the last ones keep one worker each; a page is cut only while fewer pages are left
  // than workers.
  const struct {
    std::vector<long long> seiten;
    int arbeiter;
    int streifen;  // strips recognised in all
  } faelle[] = {
      {{1}, 1, 1}, {{1}, 2, 2}, {{1, 2}, 2, 3}, {{1, 2, 3, 4}, 2, 5}, {{2, 9, 1}, 2, 3}, {{1}, 4, 4}, {{1, 2}, 4, 6},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(::testing::Message() << fall.seiten.size() << " Seiten, " << fall.arbeiter << " Arbeiter");
    AttrappenDokument dokument(std::vector<Kasten>(4, a6()));
    dokument.balken = 4;
    AttrappenFabrik fabrik;
    std::vector<std::string> erwartet;
    for (const long long s : fall.seiten) {
      if (s <= 4) erwartet.push_back(balkenZeile(static_cast<int>(s), 4));
    }
    EXPECT_EQ(lies(dokument, fall.seiten, fabrik, fall.arbeiter), erwartet);
    EXPECT_EQ(fabrik.erkannt, fall.streifen);
    EXPECT_EQ(fabrik.lebend, 0);
  }
}

TEST(LeseSeiten, ErkenntDieStreifenEinerSeiteGleichzeitig) {
  AttrappenDokument dokument(std::vector<Kasten>(1, a6()));
  dokument.balken = 4;
  AttrappenFabrik fabrik;
  Tor zweiterLaeuft;
  std::atomic<int> aufrufe{0};
  std::atomic<bool> gleichzeitig{false};
  // The first strip finishes only once the second is being recognised.
  fabrik.vorErkennung = [&](int) {
    if (aufrufe.fetch_add(1) == 0) {
      gleichzeitig = zweiterLaeuft.warte();
    } else {
      zweiterLaeuft.oeffne();
    }
  };
  EXPECT_EQ(lies(dokument, {1}, fabrik), std::vector<std::string>{balkenZeile(1, 4)});
  EXPECT_TRUE(gleichzeitig);
  EXPECT_EQ(fabrik.threads.size(), 2u);
  EXPECT_EQ(fabrik.lebend, 0);
}

// --- error paths of strips

TEST(LeseSeiten, EinGescheiterterStreifenMachtDieSeiteZumFehler) {
  AttrappenDokument dokument(std::vector<Kasten>(3, a6()));
  dokument.balken = 4;
  AttrappenFabrik innen;
  StoerFabrik fabrik(innen);
  fabrik.untenScheitert = {3};
  // Read whole, page 3 has no lower strip to fail; cut, its lower strip fails and the page's
  // line is the error, never the text of its upper half.
  EXPECT_EQ(lies(dokument, {3}, fabrik, 1), std::vector<std::string>{balkenZeile(3, 4)});
  EXPECT_EQ(lies(dokument, {1, 3}, fabrik, 2),
            (std::vector<std::string>{balkenZeile(1, 4), R"({"seite":3,"text":"","fehler":"vision"})"}));
  EXPECT_EQ(innen.lebend, 0);
}

TEST(LeseSeiten, OhneErkennerScheitertJederStreifen) {
  AttrappenDokument dokument(std::vector<Kasten>(1, a6()));
  dokument.balken = 4;
  AttrappenFabrik attrappe;
  StoerFabrik fabrik(attrappe);
  fabrik.erzeugenScheitert = true;
  EXPECT_EQ(lies(dokument, {1}, fabrik), std::vector<std::string>{R"({"seite":1,"text":"","fehler":"vision"})"});
}

// --- second readings

std::string zeileMit(int seite, const std::string& erste, int balken) {
  std::string text = erste;
  for (int k = 1; k <= balken; ++k) text += "\\nZeile " + std::to_string(k);
  return "{\"seite\":" + std::to_string(seite) + ",\"text\":\"" + text + "\"}";
}

TEST(LeseSeiten, EineUnsicherGeleseneSeiteWirdNochmalGelesenUndDieSicherereLesungGilt) {
  // Page 2 is read unsurely; whether read whole or cut, it is read again whole, once each other
  // way, and the surest reading (local threshold, neither the first nor the last) is its line.
  // The other pages are read once.
  for (const std::vector<long long>& seiten : {std::vector<long long>{1, 2, 3}, std::vector<long long>{2}}) {
    AttrappenDokument dokument(std::vector<Kasten>(3, a6()));
    dokument.balken = 4;
    AttrappenFabrik fabrik;
    fabrik.blass = {2};
    std::vector<std::string> erwartet;
    for (const long long s : seiten) {
      const int n = static_cast<int>(s);
      erwartet.push_back(s == 2 ? zeileMit(2, "Seite 2 (lokal)", 4) : balkenZeile(n, 4));
    }
    EXPECT_EQ(lies(dokument, seiten, fabrik), erwartet);
    EXPECT_EQ(fabrik.lesarten, (std::vector<std::pair<int, Lesart>>{{2, Lesart::einBlock}, {2, Lesart::lokal}, {2, Lesart::vergroessert}}));
    EXPECT_EQ(fabrik.lebend, 0);
  }
}

TEST(LeseSeiten, ScheitertDasNochmalLesenBleibtDieErsteLesung) {
  AttrappenDokument dokument(std::vector<Kasten>(1, a6()));
  dokument.balken = 2;
  AttrappenFabrik innen;
  innen.blass = {1};
  StoerFabrik fabrik(innen);
  fabrik.wiederholungScheitert = true;
  EXPECT_EQ(lies(dokument, {1}, fabrik), std::vector<std::string>{balkenZeile(1, 2)});
}

// Draws through to the inner document and counts drawn pages whose line is not written yet.
class ZaehlDokument final : public PdfDokument {
 public:
  explicit ZaehlDokument(PdfDokument& innen) : innen_(innen) {}
  int seitenzahl() const override { return innen_.seitenzahl(); }
  std::expected<Kasten, Fehler> medienKasten(int index) override { return innen_.medienKasten(index); }
  std::expected<GrauBild, Fehler> zeichne(int index, const Zeichnung& z) override {
    std::lock_guard sperre(mu);
    ++unterwegs;
    hoechstens = std::max(hoechstens, unterwegs);
    return innen_.zeichne(index, z);
  }
  void geschrieben() {
    std::lock_guard sperre(mu);
    --unterwegs;
  }
  std::mutex mu;
  int unterwegs = 0;
  int hoechstens = 0;

 private:
  PdfDokument& innen_;
};

TEST(LeseSeiten, HaeltHoechstensDreiSeitenImFlugWieVieleEsAuchSind) {
  AttrappenDokument innen(std::vector<Kasten>(50, Kasten{.x = 0, .y = 0, .breite = 10, .hoehe = 10}));
  ZaehlDokument dokument(innen);
  AttrappenFabrik fabrik;
  std::mutex zufallMu;
  std::mt19937 zufall(3);
  fabrik.vorErkennung = [&](int) {
    std::chrono::microseconds pause;
    {
      std::lock_guard sperre(zufallMu);
      pause = std::chrono::microseconds(zufall() % 2000);
    }
    std::this_thread::sleep_for(pause);
  };
  std::vector<long long> seiten;
  for (int runde = 0; runde < 4; ++runde) {
    for (int s = 1; s <= 50; ++s) seiten.push_back(s);
  }
  std::vector<std::string> zeilen;
  leseSeiten(dokument, seiten, fabrik, 2, [&](const std::string& z) {
    zeilen.push_back(z);
    dokument.geschrieben();
  });
  ASSERT_EQ(zeilen.size(), seiten.size());
  for (size_t i = 0; i < seiten.size(); ++i) EXPECT_EQ(zeilen[i], zeile(static_cast<int>(seiten[i])));
  EXPECT_LE(dokument.hoechstens, 3);
  EXPECT_LE(fabrik.erzeugt, 2);
  EXPECT_EQ(fabrik.lebend, 0);
}

}  // namespace
}  // namespace ocr
