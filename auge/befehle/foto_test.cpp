#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>

#include "auge/befehle/aufnahme.h"
#include "auge/bild.h"
#include "auge/test/umgebung.h"

namespace auge {
namespace {

namespace fs = std::filesystem;

// An RGB image with a diagonal pattern, so that it is never of one tone.
Bild muster(int breite, int hoehe) {
  Bild bild{breite, hoehe, 3, {}};
  bild.pixel.resize(static_cast<std::size_t>(breite) * hoehe * 3);
  for (int y = 0; y < hoehe; ++y) {
    for (int x = 0; x < breite; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * breite + x) * 3;
      bild.pixel[i] = static_cast<std::uint8_t>((x + y) * 7);
      bild.pixel[i + 1] = static_cast<std::uint8_t>(x * 3);
      bild.pixel[i + 2] = static_cast<std::uint8_t>(y * 5);
    }
  }
  return bild;
}

Bild einfarbig(int breite, int hoehe, int kanaele, std::uint8_t wert) {
  return Bild{breite, hoehe, kanaele,
              std::vector<std::uint8_t>(static_cast<std::size_t>(breite) * hoehe * kanaele, wert)};
}

// Width and height of a Base64 JPEG.
std::pair<int, int> jpegGroesse(const std::string& base64) {
  std::vector<unsigned char> roh(base64.size());
  const int n = EVP_DecodeBlock(roh.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  EXPECT_GT(n, 0);
  tjhandle griff = tjInitDecompress();
  int breite = 0, hoehe = 0, abtastung = 0, farbraum = 0;
  EXPECT_EQ(tjDecompressHeader3(griff, roh.data(), static_cast<unsigned long>(n), &breite, &hoehe,
                                &abtastung, &farbraum),
            0);
  tjDestroy(griff);
  return {breite, hoehe};
}

class Foto : public test::Umgebung {
 protected:
  void SetUp() override {
    kontext.wartezeiten = {std::chrono::milliseconds(50), std::chrono::milliseconds(50)};
    desktop.verzoegerung = std::chrono::milliseconds(150);
    desktop.anwendungen[10] = {"org.beispiel.editor", nullptr};
    fenster(7, 10, {100, 50, 1000, 700});
  }
  void fenster(std::uint32_t nummer, std::int32_t pid, Rechteck rahmen) {
    FensterInfo f;
    f.nummer = nummer;
    f.besitzerPid = pid;
    f.rahmen = rahmen;
    desktop.fenster.push_back(f);
  }
  Json foto(Json anfrage) {
    anfrage["befehl"] = "foto";
    return lauf(anfrage);
  }
  std::string fotoWort(Json anfrage) {
    anfrage["befehl"] = "foto";
    return wort(anfrage);
  }
};

TEST_F(Foto, WidthLimitFromMaxBreite) {
  struct Fall {
    Json maxBreite;  // null: absent
    int w;
  };
  const std::vector<Fall> faelle = {{nullptr, 1280}, {0, 1280},     {100, 200},  {5000, 1600},
                                    {800.9, 800},    {-50, 200},    {"900", 900}, {1600.99, 1600}};
  // The service is asked for at most W pixels of a window 4000 points wide at scale 1.
  desktop.aufnahmen[7] = {muster(40, 20), 1, Rechteck{0, 0, 4000, 2000}};
  for (const Fall& f : faelle) {
    Json anfrage = {{"fid", 7}};
    if (!f.maxBreite.is_null()) anfrage["maxBreite"] = f.maxBreite;
    ASSERT_EQ(foto(anfrage)["ok"], true) << f.maxBreite;
    EXPECT_EQ(desktop.konfigurationen.back().breite, f.w) << f.maxBreite;
    EXPECT_EQ(desktop.konfigurationen.back().hoehe, f.w / 2) << f.maxBreite;
  }
}

TEST_F(Foto, RequestedPixelSizes) {
  struct Fall {
    double cw, ch, s;
    unsigned w;
    int breite, hoehe;
  };
  const std::vector<Fall> faelle = {
      {1000, 700, 2, 1280, 1280, 896},
      {640, 480, 2, 1280, 1280, 960},
      {1500, 3, 1, 200, 200, 1},
      {0, 0, 1, 1280, 1, 1},
      {333, 100, 1.5, 1600, 500, 150},
  };
  for (const Fall& f : faelle) {
    const AufnahmeKonfig k = konfigFuer(f.cw, f.ch, f.s, f.w);
    EXPECT_EQ(k.breite, f.breite) << f.cw << "x" << f.ch;
    EXPECT_EQ(k.hoehe, f.hoehe) << f.cw << "x" << f.ch;
    EXPECT_FALSE(k.zeigeZeiger);
    EXPECT_TRUE(k.ohneSchatten);
  }
  // A scale of 0 counts as 1.
  desktop.aufnahmen[7] = {muster(64, 64), 0, Rechteck{0, 0, 640, 480}};
  ASSERT_EQ(foto({{"fid", 7}})["ok"], true);
  EXPECT_EQ(desktop.konfigurationen.back().breite, 640);
  EXPECT_EQ(desktop.konfigurationen.back().hoehe, 480);
}

TEST_F(Foto, ScalesDownAndReportsTheWindowFrame) {
  desktop.aufnahmen[7] = {muster(3000, 1001), 1, {}};
  const Json antwort = foto({{"fid", 7}});
  ASSERT_EQ(antwort["ok"], true);
  EXPECT_EQ(antwort["typ"], "jpg");
  EXPECT_EQ(antwort["breite"], 1280);
  EXPECT_EQ(antwort["hoehe"], 427);
  EXPECT_EQ(jpegGroesse(antwort["data"]), std::make_pair(1280, 427));
  EXPECT_EQ(gemeinsam::jsonText(antwort["rahmen"]), R"({"x":100,"y":50,"b":1000,"h":700})");
  EXPECT_EQ(antwort["data"].get<std::string>().find_first_of("\n\r"), std::string::npos);
}

TEST_F(Foto, KeepsNarrowImagesAndGreyImages) {
  desktop.aufnahmen[7] = {muster(300, 20), 1, {}};
  EXPECT_EQ(foto({{"fid", 7}})["breite"], 300);
  Bild grau = muster(50, 50);
  grau.kanaele = 1;
  grau.pixel.resize(2500);
  desktop.aufnahmen[7] = {grau, 1, {}};
  EXPECT_EQ(jpegGroesse(foto({{"fid", 7}})["data"]), std::make_pair(50, 50));
}

TEST_F(Foto, UniformImagesAreSchwarz) {
  for (const Bild& bild : {einfarbig(800, 600, 3, 0), einfarbig(800, 600, 3, 255),
                           einfarbig(20, 20, 1, 77), einfarbig(3000, 10, 4, 128)}) {
    desktop.aufnahmen[7] = {bild, 1, {}};
    EXPECT_EQ(fotoWort({{"fid", 7}}), "schwarz");
  }
  // One pixel wide stripes on a plain ground are content.
  Bild streifen = einfarbig(64, 64, 3, 0);
  for (std::size_t i = 0; i < streifen.pixel.size(); i += 3 * 8) streifen.pixel[i] = 255;
  EXPECT_FALSE(istEinfarbig(streifen));
}

// error paths

TEST_F(Foto, RefusesBeforeCapturing) {
  desktop.anwendungen[20] = {"DE.BRISALT.ORVEL.x", nullptr};
  fenster(8, 20, {0, 0, 500, 500});
  kontext.eigenPid = 30;
  fenster(9, 30, {0, 0, 500, 500});
  EXPECT_EQ(fotoWort({}), "eingabe");
  EXPECT_EQ(fotoWort({{"fid", 99}}), "fenster_weg");
  EXPECT_EQ(fotoWort({{"fid", 8}}), "eigen");
  EXPECT_EQ(fotoWort({{"fid", 9}}), "eigen");
  desktop.sichereEingabe = true;
  EXPECT_EQ(fotoWort({{"fid", 99}}), "augen_zu");
  EXPECT_EQ(fotoWort({}), "eingabe");
  EXPECT_TRUE(desktop.konfigurationen.empty());
}

TEST_F(Foto, ScreenshotServiceFailures) {
  desktop.aufnahmen[7] = {muster(64, 64), 1, {}};
  struct Fall {
    std::string name;
    std::function<void(TestDesktop&)> stelle;
    std::string wort;
  };
  const std::vector<Fall> faelle = {
      {"content late", [](TestDesktop& d) { d.inhaltsZustellung = Zustellung::spaet; }, "foto"},
      {"content never", [](TestDesktop& d) { d.inhaltsZustellung = Zustellung::nie; }, "foto"},
      {"content error", [](TestDesktop& d) { d.inhaltsFehler = -3802; }, "recht_fehlt"},
      {"not listed", [](TestDesktop& d) { d.nichtImDienst.insert(7); }, "fenster_weg"},
      {"no owner", [](TestDesktop& d) { d.dienstPid[7] = std::nullopt; }, "eigen"},
      {"own owner", [](TestDesktop& d) { d.dienstPid[7] = ::getpid(); }, "eigen"},
      {"capture late", [](TestDesktop& d) { d.aufnahmeZustellung = Zustellung::spaet; }, "foto"},
      {"declined", [](TestDesktop& d) { d.aufnahmeFehler = scAbgelehnt; }, "recht_fehlt"},
      {"other error", [](TestDesktop& d) { d.aufnahmeFehler = -3805; }, "foto"},
      {"no image", [](TestDesktop& d) { d.aufnahmen.erase(7); }, "foto"},
      {"broken image", [](TestDesktop& d) { d.aufnahmen[7].bild.pixel.pop_back(); }, "foto"},
  };
  for (const Fall& f : faelle) {
    TestDesktop frisch;
    frisch.verzoegerung = std::chrono::milliseconds(150);
    frisch.fenster = desktop.fenster;
    frisch.aufnahmen = desktop.aufnahmen;
    frisch.anwendungen = desktop.anwendungen;
    f.stelle(frisch);
    Kontext k{frisch};
    k.wartezeiten = kontext.wartezeiten;
    Json anfrage = {{"befehl", "foto"}, {"fid", 7}};
    EXPECT_EQ(fuehreBefehlAus(k, anfrage).value("fehler", "ok"), f.wort) << f.name;
    // A late completion arrives after the command gave up and writes into state that the
    // desktop's threads still hold; the desktop joins them when it goes.
  }
}

TEST_F(Foto, LateCompletionAfterTheCommandEnded) {
  desktop.aufnahmen[7] = {muster(64, 64), 1, {}};
  desktop.aufnahmeZustellung = Zustellung::spaet;
  EXPECT_EQ(fotoWort({{"fid", 7}}), "foto");
  // The next capture gets its own state and its own answer.
  desktop.aufnahmeZustellung = Zustellung::sofort;
  EXPECT_EQ(fotoWort({{"fid", 7}}), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

class FotoAlt : public Foto {
 protected:
  void SetUp() override {
    Foto::SetUp();
    desktop.dienst = false;
    ordner_ = fs::temp_directory_path() /
              ("auge-foto-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(ordner_);
    kontext.tmpOrdner = ordner_.string();
  }
  void TearDown() override { fs::remove_all(ordner_); }
  bool ordnerLeer() { return fs::is_empty(ordner_); }

  // A JPEG file of the pattern.
  static std::string jpegDatei(int breite, int hoehe) {
    tjhandle griff = tjInitCompress();
    const Bild bild = muster(breite, hoehe);
    unsigned char* daten = nullptr;
    unsigned long groesse = 0;
    tjCompress2(griff, bild.pixel.data(), breite, 0, hoehe, TJPF_RGB, &daten, &groesse,
                TJSAMP_444, 95, 0);
    std::string datei(reinterpret_cast<char*>(daten), groesse);
    tjFree(daten);
    tjDestroy(griff);
    return datei;
  }

  fs::path ordner_;
};

TEST_F(FotoAlt, CapturesThroughAnOwnerOnlyFileThatIsRemoved) {
  desktop.werkzeugBytes[7] = jpegDatei(2000, 500);
  const Json antwort = foto({{"fid", 7}, {"maxBreite", 1000}});
  ASSERT_EQ(antwort["ok"], true) << antwort;
  EXPECT_EQ(antwort["breite"], 1000);
  EXPECT_EQ(antwort["hoehe"], 250);
  ASSERT_EQ(desktop.werkzeugAufrufe.size(), 1u);
  const WerkzeugAufruf& aufruf = desktop.werkzeugAufrufe[0];
  EXPECT_EQ(aufruf.nummer, 7u);
  EXPECT_TRUE(aufruf.dateiDa);
  EXPECT_EQ(aufruf.modus, 0600u);
  const std::string name = fs::path(aufruf.pfad).filename().string();
  ASSERT_EQ(name.size(), 5u + 36u + 4u);
  EXPECT_TRUE(name.starts_with("auge-") && name.ends_with(".jpg")) << name;
  for (std::size_t i = 5; i < 41; ++i) {
    const char c = name[i];
    if (i == 13 || i == 18 || i == 23 || i == 28) {
      EXPECT_EQ(c, '-') << name;
    } else {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
    }
  }
  EXPECT_EQ(fs::path(aufruf.pfad).parent_path(), ordner_);
  EXPECT_TRUE(ordnerLeer());
}

TEST_F(FotoAlt, ErrorPathsLeaveNoFile) {
  struct Fall {
    std::string name;
    std::function<void(TestDesktop&)> stelle;
    std::string wort;
  };
  const std::vector<Fall> faelle = {
      {"tool missing", [](TestDesktop& d) { d.werkzeugStartbar = false; }, "foto"},
      {"no bytes", [](TestDesktop& d) { d.werkzeugBytes.erase(7); }, "recht_fehlt"},
      {"not an image", [](TestDesktop& d) { d.werkzeugBytes[7] = "kein Bild"; }, "foto"},
      {"uniform", [](TestDesktop& d) {
         const Bild b = einfarbig(64, 64, 3, 9);
         tjhandle g = tjInitCompress();
         unsigned char* daten = nullptr;
         unsigned long n = 0;
         tjCompress2(g, b.pixel.data(), 64, 0, 64, TJPF_RGB, &daten, &n, TJSAMP_444, 95, 0);
         d.werkzeugBytes[7] = std::string(reinterpret_cast<char*>(daten), n);
         tjFree(daten);
         tjDestroy(g);
       }, "schwarz"},
  };
  for (const Fall& f : faelle) {
    desktop.werkzeugStartbar = true;
    desktop.werkzeugBytes[7] = jpegDatei(64, 64);
    f.stelle(desktop);
    EXPECT_EQ(fotoWort({{"fid", 7}}), f.wort) << f.name;
    EXPECT_TRUE(ordnerLeer()) << f.name;
  }
}

TEST_F(FotoAlt, WithoutTmpEveryCaptureFails) {
  kontext.tmpOrdner.reset();
  desktop.werkzeugBytes[7] = jpegDatei(64, 64);
  EXPECT_EQ(fotoWort({{"fid", 7}}), "foto");
  EXPECT_TRUE(desktop.werkzeugAufrufe.empty());
}

}  // namespace
}  // namespace auge
