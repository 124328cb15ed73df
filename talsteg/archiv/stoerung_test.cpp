// Faults at every write: a full disk or an I/O error at each write, sync and open the archive
// makes during intake, history import, names, sending, the index build and erasure. After
// each, nothing acknowledged is missing, the file is whole, the kept counts are the real ones,
// and once the fault clears the service's redeliveries complete the archive.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gemeinsam/json.h"
#include "talsteg/archiv/test_archiv.h"
#include "talsteg/archiv/test_bruecke.h"
#include "testhilfe/stoer_vfs.h"

namespace talsteg {
namespace {

using test::TestBruecke;
using testhilfe::Stoerung;
using testhilfe::StoerVfs;
using testhilfe::Zugriffe;

constexpr const char* anna = "4917001@s.whatsapp.net";
constexpr const char* gruppe = "120363001@g.us";
constexpr const char* ben = "4917002@s.whatsapp.net";  // only ever written by a send
constexpr const char* pia = "4917011@s.whatsapp.net";

// One item the service delivers until the bridge keeps it, and the message rows it leaves.
struct Lieferung {
  std::function<bool(Bruecke&)> liefern;
  std::vector<std::pair<std::string, std::string>> zeilen;
};

wa::events::HistorySync verlaufAus(const std::string& json) {
  wa::events::HistorySync e;
  e.data = std::make_shared<wa::proto::HistorySync>(test::ausJson<wa::proto::HistorySync>(json));
  return e;
}

std::vector<Lieferung> lieferungen() {
  // Each at its own second: messages of the same time would be listed in the order they
  // were written, which redelivery changes.
  auto live = [](const char* chat, const char* absender, const char* id, const char* json,
                 std::int64_t sekunde, bool vonMir = false) {
    return [=](Bruecke& b) {
      return b.speichereNachricht(
                 TestBruecke::ereignis(chat, absender, id, json, vonMir, 1'765'000'000 + sekunde),
                 "") != Aufnahme::nochmal;
    };
  };
  return {
      {live(anna, anna, "A1", R"({"conversation":"Hallo Ben, hier Anna"})", 1), {{anna, "A1"}}},
      {live(gruppe, "4917003:2@s.whatsapp.net", "G1", R"({"conversation":"Treffen um acht"})", 2),
       {{gruppe, "G1"}}},
      {live(anna, anna, "V1",
            R"({"audioMessage":{"url":"http://a/1","mimetype":"audio/ogg","seconds":4,"ptt":true}})",
            3),
       {{anna, "V1"}}},
      {[](Bruecke& b) {
         return b.verlauf(verlaufAus(R"({"syncType":2,"conversations":[
  {"id":"4917011@s.whatsapp.net","name":"Pia Verlauf","messages":[
    {"message":{"key":{"id":"P1"},"message":{"conversation":"erste"},"messageTimestamp":"1000"}},
    {"message":{"key":{"id":"P2","fromMe":true},"message":{"conversation":"zweite"},"messageTimestamp":"1001"}}]},
  {"id":"4917001@s.whatsapp.net","messages":[
    {"message":{"key":{"id":"A0"},"message":{"conversation":"früher"},"messageTimestamp":"900"}}]}]})"));
       },
       {{pia, "P1"}, {pia, "P2"}, {anna, "A0"}}},
      {live(anna, "4915112345678:7@s.whatsapp.net", "A2", R"({"conversation":"bis gleich"})", 4, true),
       {{anna, "A2"}}},
  };
}

// What a reader sees of the archive. The chat a send wrote is left out: the reply to a send
// does not wait for its archive copy, so a failed copy is lost (checked on its own below).
// The group's subject is asked for once per run, so a failed write of it stays missing
// until the next run: the name shows as "?" either way.
std::string abbild(archiv::Speicher& s) {
  std::string text;
  auto chats = s.Chats("", 1000);
  EXPECT_TRUE(chats);
  for (auto c : chats.value_or(std::vector<archiv::Chat>{})) {
    if (c.jid == ben) continue;
    if (c.jid == gruppe) c.name = "?";
    text += gemeinsam::jsonText(archiv::alsJson(c)) + "\n";
    auto liste = s.Nachrichten(c.jid, 0, 1000);
    EXPECT_TRUE(liste);
    for (auto n : liste.value_or(std::vector<archiv::Nachricht>{})) {
      if (n.chat == gruppe) n.chatName = "?";
      auto m = s.Medien(n.chat, n.id);
      text += "  " + gemeinsam::jsonText(archiv::alsJson(n)) + " " + (m ? m->mime : "?") + " " +
              (m && m->medien ? std::to_string(m->medien->size()) : "-") + "\n";
    }
  }
  return text;
}

// The file's own check, the kept counts against COUNT(*), and the search index's own check.
void pruefeGanz(const std::string& pfad, const std::string& fall) {
  archiv::RohDb roh(pfad);
  EXPECT_EQ(roh.text("PRAGMA integrity_check"), "ok") << fall;
  EXPECT_EQ(roh.gehalteneZahlen(), roh.echteZahlen()) << fall;
  EXPECT_EQ(roh.pruefeIndex(false), "ok") << fall;
}

struct Modus {
  unsigned art;
  Stoerung stoerung;
  bool dauerhaft;
};

// Each kind of access with a persistent full disk and a single I/O error.
std::vector<Modus> modi(unsigned arten) {
  std::vector<Modus> liste;
  for (unsigned art : {testhilfe::schreiben, testhilfe::synchronisieren, testhilfe::oeffnen}) {
    if ((arten & art) == 0) continue;
    liste.push_back({art, Stoerung::voll, true});
    liste.push_back({art, Stoerung::ein_ausgabe, false});
  }
  return liste;
}

std::int64_t anzahl(const Zugriffe& z, unsigned art) {
  return art == testhilfe::schreiben ? z.schreiben
         : art == testhilfe::synchronisieren ? z.synchronisieren
                                              : z.oeffnen;
}

std::string name(const Modus& m, std::int64_t n) {
  const char* art = m.art == testhilfe::schreiben ? "write"
                    : m.art == testhilfe::synchronisieren ? "sync"
                                                          : "open";
  return std::string(art) + " " + std::to_string(n) +
         (m.stoerung == Stoerung::voll ? " full" : " ioerr") + (m.dauerhaft ? " from then on" : " once");
}

class Stoerlauf : public ::testing::Test {
 protected:
  void berichte(const char* was, const Zugriffe& erreicht, std::int64_t gestoert) {
    std::printf("%s: %lld writes, %lld syncs, %lld opens reached; %lld faults injected\n", was,
                static_cast<long long>(erreicht.schreiben),
                static_cast<long long>(erreicht.synchronisieren),
                static_cast<long long>(erreicht.oeffnen), static_cast<long long>(gestoert));
  }
};

// One pass of the deliveries and a send on a new archive, with the fault armed by `schaerfe`
// (nothing armed for the reference). Gives the final picture once everything arrived.
struct Durchlauf {
  Zugriffe zugriffe;
  std::string bild;
};

Durchlauf durchlaufe(const std::function<void(StoerVfs&)>& schaerfe, const std::string& fall) {
  StoerVfs vfs;  // before the bridge: it outlives every connection
  TestBruecke t(false);
  vfs.beobachte(t.ordner.pfad().string());
  const std::string pfad = t.ordner.datei("nachrichten.db");
  t.geraet->kontakt(anna, {true, "Anna Berg", "", "", ""});
  t.klient->gruppenBetreff[gruppe] = "Wandergruppe";

  schaerfe(vfs);
  const auto liste = lieferungen();
  std::vector<bool> behalten(liste.size(), false);
  bool gesendet = false;
  if (auto s = archiv::OeffneSpeicher(pfad)) {
    t.b.speicher = std::move(*s);
    for (std::size_t i = 0; i < liste.size(); ++i) {
      behalten[i] = liste[i].liefern(t.b);
    }
    auto antwort = t.b.senden(ben, "gesendet");
    EXPECT_TRUE(antwort) << fall;
    gesendet = antwort.has_value();
  }
  t.b.aufgaben.warte();  // the subject query writes under the fault as well
  vfs.entschaerfe();
  Durchlauf d{vfs.zugriffe(), ""};

  if (!t.b.speicher) {
    // The opening failed: the bridge would not start; the next start opens the archive.
    auto s = archiv::OeffneSpeicher(pfad);
    EXPECT_TRUE(s) << fall << ": " << s.error().text;
    if (!s) return d;
    t.b.speicher = std::move(*s);
  }
  // Nothing acknowledged is missing.
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (!behalten[i]) continue;
    for (const auto& [chat, id] : liste[i].zeilen) {
      EXPECT_TRUE(t.b.speicher->Medien(chat, id)) << fall << ": " << chat << " " << id;
    }
  }
  pruefeGanz(pfad, fall);
  // A send's copy is whole or absent.
  if (gesendet) {
    auto n = t.b.speicher->Nachrichten(ben, 0, 10);
    EXPECT_TRUE(n) << fall;
    const auto kopie = n.value_or(std::vector<archiv::Nachricht>{});
    EXPECT_LE(kopie.size(), 1u) << fall;
    if (!kopie.empty()) {
      EXPECT_EQ(kopie.front().text, "gesendet") << fall;
    }
  }
  // The service delivers again what was not acknowledged.
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (!behalten[i]) {
      EXPECT_TRUE(liste[i].liefern(t.b)) << fall << ": delivery " << i;
    }
  }
  pruefeGanz(pfad, fall);
  d.bild = abbild(*t.b.speicher);
  return d;
}

TEST_F(Stoerlauf, JedeStoerungBeiAufnahmeVerlaufNamenUndSendenLaesstEinGanzesArchiv) {
  const Durchlauf referenz = durchlaufe([](StoerVfs&) {}, "reference");
  ASSERT_GT(referenz.zugriffe.schreiben, 0);
  ASSERT_NE(referenz.bild.find("früher"), std::string::npos) << referenz.bild;
  std::int64_t gestoert = 0;
  for (const Modus& m : modi(testhilfe::schreiben | testhilfe::synchronisieren | testhilfe::oeffnen)) {
    for (std::int64_t n = 1; n <= anzahl(referenz.zugriffe, m.art); ++n) {
      const std::string fall = name(m, n);
      const Durchlauf d = durchlaufe(
          [&](StoerVfs& vfs) { vfs.schaerfe(n, m.art, m.stoerung, m.dauerhaft); }, fall);
      EXPECT_EQ(d.bild, referenz.bild) << fall;
      gestoert += d.zugriffe.gestoert;
      if (HasFailure()) return;
    }
  }
  berichte("intake, history, names, sending", referenz.zugriffe, gestoert);
}

// The index build in its batches, on an archive written before the index existed.
constexpr std::int64_t bauSchritt = 100;

TEST_F(Stoerlauf, JedeStoerungImIndexbauLaesstEinenIndexDerFertigWird) {
  auto lauf = [](const std::function<void(StoerVfs&)>& schaerfe, const std::string& fall) {
    archiv::TestOrdner ordner;
    const std::string pfad = ordner.datei("nachrichten.db");
    archiv::altesArchiv(pfad, 250);
    StoerVfs vfs;
    vfs.beobachte(ordner.pfad().string());
    {
      archiv::RohDb roh(pfad);
      schaerfe(vfs);
      if (archiv::richteZusaetzeEin(roh.get())) {
        for (;;) {
          auto fertig = archiv::baueSuchindexWeiter(roh.get(), bauSchritt);
          if (!fertig || *fertig) break;
        }
      }
      vfs.entschaerfe();
      // The next start goes on where the build stopped.
      EXPECT_TRUE(archiv::richteZusaetzeEin(roh.get())) << fall;
      for (int i = 0; i < 20; ++i) {
        auto fertig = archiv::baueSuchindexWeiter(roh.get(), bauSchritt);
        EXPECT_TRUE(fertig) << fall << ": " << archiv::fehlerVon(fertig).text;
        if (!fertig || *fertig) break;
      }
      EXPECT_TRUE(roh.indexFertig()) << fall;
      EXPECT_EQ(roh.pruefeIndex(true), "ok") << fall;
    }
    pruefeGanz(pfad, fall);
    return vfs.zugriffe();
  };
  const Zugriffe referenz = lauf([](StoerVfs&) {}, "reference");
  ASSERT_GT(referenz.schreiben, 0);
  std::int64_t gestoert = 0;
  for (const Modus& m : modi(testhilfe::schreiben | testhilfe::synchronisieren | testhilfe::oeffnen)) {
    for (std::int64_t n = 1; n <= anzahl(referenz, m.art); ++n) {
      const std::string fall = name(m, n);
      gestoert += lauf([&](StoerVfs& vfs) { vfs.schaerfe(n, m.art, m.stoerung, m.dauerhaft); },
                       fall).gestoert;
      if (HasFailure()) return;
    }
  }
  berichte("index build", referenz, gestoert);
}

// Erasure closes the archive (its last checkpoint writes) and removes it: whatever fails
// there, nothing of it stays and the next start finds an empty, whole archive.
TEST_F(Stoerlauf, JedeStoerungBeimLoeschenLaesstNichtsZurueck) {
  auto lauf = [](const std::function<void(StoerVfs&)>& schaerfe, const std::string& fall) {
    StoerVfs vfs;
    TestBruecke t(false);
    vfs.beobachte(t.ordner.pfad().string());
    const std::string pfad = t.ordner.datei("nachrichten.db");
    auto s = archiv::OeffneSpeicher(pfad);
    EXPECT_TRUE(s) << fall;
    if (!s) return Zugriffe{};
    t.b.speicher = std::move(*s);
    for (const auto& l : lieferungen()) EXPECT_TRUE(l.liefern(t.b)) << fall;
    t.b.aufgaben.warte();
    vfs.nullen();
    schaerfe(vfs);
    t.b.allesLoeschen(false, "Test");
    vfs.entschaerfe();
    const Zugriffe zugriffe = vfs.zugriffe();
    EXPECT_EQ(t.b.ende.nimm(), 3) << fall;  // the erasure's own thread is done with the bridge
    for (const char* endung : {"", "-wal", "-shm"}) {
      EXPECT_FALSE(std::filesystem::exists(pfad + endung)) << fall << endung;
    }
    auto neu = archiv::OeffneSpeicher(pfad);
    EXPECT_TRUE(neu) << fall;
    if (neu) {
      EXPECT_EQ((*neu)->Zahlen(), (archiv::Anzahlen{0, 0})) << fall;
      (void)(*neu)->Close();
      pruefeGanz(pfad, fall);
    }
    return zugriffe;
  };
  const Zugriffe referenz = lauf([](StoerVfs&) {}, "reference");
  ASSERT_GT(referenz.schreiben, 0);
  std::int64_t gestoert = 0;
  for (const Modus& m : modi(testhilfe::schreiben | testhilfe::synchronisieren)) {
    for (std::int64_t n = 1; n <= anzahl(referenz, m.art); ++n) {
      const std::string fall = name(m, n);
      gestoert += lauf([&](StoerVfs& vfs) { vfs.schaerfe(n, m.art, m.stoerung, m.dauerhaft); },
                       fall).gestoert;
      if (HasFailure()) return;
    }
  }
  berichte("erasure", referenz, gestoert);
}

}  // namespace
}  // namespace talsteg
