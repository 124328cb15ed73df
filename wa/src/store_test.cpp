#include "wa/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "geraet.h"
#include "testhilfe.h"

namespace wa {
namespace {

namespace fs = std::filesystem;

class SitzungTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner_ = fs::temp_directory_path() / fs::path("wa_sitzung_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  void TearDown() override { fs::remove_all(ordner_); }

  std::string adresse() const {
    return "file:" + (ordner_ / "sitzung.db").string() + "?_foreign_keys=on&_busy_timeout=5000&_journal_mode=WAL";
  }
  std::shared_ptr<Container> oeffne() {
    auto c = Container::open(adresse(), noopLogger());
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : nullptr;
  }
  static std::shared_ptr<intern::Geraet> erstes(Container& c) {
    auto g = c.getFirstDevice();
    EXPECT_TRUE(g) << g.error().message;
    return std::dynamic_pointer_cast<intern::Geraet>(*g);
  }
  // One value read directly from the file, as another program would see it.
  std::string sql(const std::string& abfrage) const {
    sqlite3* db = nullptr;
    sqlite3_open((ordner_ / "sitzung.db").c_str(), &db);
    std::string ergebnis;
    sqlite3_exec(
        db, abfrage.c_str(),
        [](void* z, int, char** werte, char**) {
          *static_cast<std::string*>(z) = werte[0] ? werte[0] : "NULL";
          return 0;
        },
        &ergebnis, nullptr);
    sqlite3_close(db);
    return ergebnis;
  }

  fs::path ordner_;
};

using test::jid;

TEST_F(SitzungTest, NeuerSpeicherGibtUngekoppeltesGeraet) {
  auto c = oeffne();
  auto g = erstes(*c);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->id());
  EXPECT_TRUE(g->lid().isEmpty());
  EXPECT_EQ(g->pushName(), "");
  auto k = g->contacts()->getContact(jid("4917011@s.whatsapp.net"));
  ASSERT_TRUE(k);
  EXPECT_FALSE(k->found);
  auto pn = g->lids()->getPNForLID(jid("77@lid"));
  ASSERT_TRUE(pn);
  EXPECT_TRUE(pn->isEmpty());
  // Nothing is written before the device needs its key.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM wa_geraet"), "0");
}

TEST_F(SitzungTest, AllesBleibtNachWiederoeffnen) {
  std::string identitaet;
  {
    auto c = oeffne();
    auto g = erstes(*c);
    auto k = g->identitaetsSchluessel();
    ASSERT_TRUE(k) << k.error().message;
    identitaet = *k;
    EXPECT_EQ(identitaet.size(), 32u);
    EXPECT_EQ(*g->identitaetsSchluessel(), identitaet);
    ASSERT_TRUE(g->gekoppelt(jid("4917011:3@s.whatsapp.net"), jid("88811@lid"), "Ada"));
    intern::Kontakt anna{jid("4917022@s.whatsapp.net"), ContactInfo{true, "Anna Berg", "Anna", "Berg GmbH", "Anni"}};
    // A contact sent with a device number is kept under the plain number.
    intern::Kontakt bodo{jid("4917033:2@s.whatsapp.net"), ContactInfo{true, "Bodo", "", "", ""}};
    ASSERT_TRUE(g->kontoStand("Ada L.", Jid{}, {anna, bodo}, {{jid("555@lid"), jid("4917022@s.whatsapp.net")}}));
    ASSERT_TRUE(c->close());
  }
  auto c = oeffne();
  auto g = erstes(*c);
  ASSERT_TRUE(g->id());
  EXPECT_EQ(g->id()->toString(), "4917011:3@s.whatsapp.net");
  EXPECT_EQ(g->lid().toString(), "88811@lid");
  EXPECT_EQ(g->pushName(), "Ada L.");
  EXPECT_EQ(*g->identitaetsSchluessel(), identitaet);

  auto anna = g->contacts()->getContact(jid("4917022:5@s.whatsapp.net"));
  ASSERT_TRUE(anna);
  EXPECT_TRUE(anna->found);
  EXPECT_EQ(anna->fullName, "Anna Berg");
  EXPECT_EQ(anna->firstName, "Anna");
  EXPECT_EQ(anna->businessName, "Berg GmbH");
  EXPECT_EQ(anna->pushName, "Anni");
  EXPECT_TRUE(g->contacts()->getContact(jid("4917033@s.whatsapp.net"))->found);
  EXPECT_EQ(g->lids()->getPNForLID(jid("555@lid"))->toString(), "4917022@s.whatsapp.net");

  // A later state replaces the values of a known contact and mapping.
  ASSERT_TRUE(g->kontoStand("", Jid{}, {{jid("4917022@s.whatsapp.net"), ContactInfo{true, "Anna B.", "", "", ""}}},
                            {{jid("555@lid"), jid("4917099@s.whatsapp.net")}}));
  EXPECT_EQ(g->contacts()->getContact(jid("4917022@s.whatsapp.net"))->fullName, "Anna B.");
  EXPECT_EQ(g->lids()->getPNForLID(jid("555@lid"))->toString(), "4917099@s.whatsapp.net");
  EXPECT_EQ(g->pushName(), "Ada L.");
}

TEST_F(SitzungTest, LoeschenEntferntGeraetMitAllem) {
  {
    auto c = oeffne();
    auto g = erstes(*c);
    ASSERT_TRUE(g->gekoppelt(jid("4917011:3@s.whatsapp.net"), jid("88811@lid"), "Ada"));
    ASSERT_TRUE(g->kontoStand("", Jid{}, {{jid("4917022@s.whatsapp.net"), ContactInfo{true, "Anna", "", "", ""}}},
                              {{jid("555@lid"), jid("4917022@s.whatsapp.net")}}));
    auto alt = *g->identitaetsSchluessel();
    ASSERT_TRUE(g->deleteDevice(Context::background()));
    EXPECT_FALSE(g->id());
    EXPECT_EQ(g->pushName(), "");
    EXPECT_FALSE(g->contacts()->getContact(jid("4917022@s.whatsapp.net"))->found);
    EXPECT_TRUE(g->lids()->getPNForLID(jid("555@lid"))->isEmpty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM wa_geraet") + sql("SELECT COUNT(*) FROM wa_kontakt") +
                  sql("SELECT COUNT(*) FROM wa_lid"),
              "000");
    // The device may be linked again; it gets a fresh identity.
    auto neu = g->identitaetsSchluessel();
    ASSERT_TRUE(neu);
    EXPECT_NE(*neu, alt);
  }
  auto c = oeffne();
  EXPECT_FALSE(erstes(*c)->id());
}

TEST_F(SitzungTest, PragmasAusDerAdresse) {
  auto c = oeffne();
  EXPECT_EQ(sql("PRAGMA journal_mode"), "wal");
  auto ohne = Container::open("file:" + (ordner_ / "zwei.db").string() + "?_journal_mode=delete", noopLogger());
  ASSERT_TRUE(ohne);
}

TEST_F(SitzungTest, NebenlaeufigeZugriffe) {
  auto c = oeffne();
  auto g = erstes(*c);
  ASSERT_TRUE(g->gekoppelt(jid("4917011:3@s.whatsapp.net"), jid("88811@lid"), "Ada"));
  std::vector<std::thread> faeden;
  for (int t = 0; t < 4; ++t) {
    faeden.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto nummer = jid(fmt::format("49{}{}@s.whatsapp.net", t, i));
        EXPECT_TRUE(g->kontoStand("", Jid{}, {{nummer, ContactInfo{true, "X", "", "", ""}}}, {}));
        EXPECT_TRUE(g->contacts()->getContact(nummer)->found);
        (void)g->id();
      }
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM wa_kontakt"), "200");
}

// error paths

TEST_F(SitzungTest, GeschlossenerSpeicherMeldetFehler) {
  auto c = oeffne();
  auto g = erstes(*c);
  ASSERT_TRUE(c->close());
  ASSERT_TRUE(c->close());  // idempotent
  EXPECT_FALSE(c->getFirstDevice());
  auto k = g->identitaetsSchluessel();
  ASSERT_FALSE(k);
  EXPECT_NE(k.error().message.find("closed"), std::string::npos) << k.error().message;
  EXPECT_FALSE(g->gekoppelt(jid("1:1@s.whatsapp.net"), Jid{}, ""));
}

TEST_F(SitzungTest, UngueltigeAdressen) {
  const std::string basis = "file:" + (ordner_ / "x.db").string();
  for (std::string zusatz : {"?_journal_mode=wal;DROP TABLE x", "?_busy_timeout=5s", "?_foreign_keys=vielleicht"}) {
    auto c = Container::open(basis + zusatz, noopLogger());
    EXPECT_FALSE(c) << zusatz;
  }
  EXPECT_FALSE(Container::open("file:" + (ordner_ / "fehlt" / "x.db").string(), noopLogger()));
  // A file that is no database.
  {
    std::FILE* f = std::fopen((ordner_ / "kaputt.db").c_str(), "w");
    std::fputs("kein SQLite, nur Text, lang genug fuer einen Kopf .................................", f);
    std::fclose(f);
  }
  EXPECT_FALSE(Container::open("file:" + (ordner_ / "kaputt.db").string(), noopLogger()));
}

}  // namespace
}  // namespace wa
