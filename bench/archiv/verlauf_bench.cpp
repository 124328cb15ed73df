// History import: one payload of 100,000 messages in 500 conversations through `verlauf`
// (parsing each record, names, one chat upsert and one message upsert per message), beside a
// baseline that runs the same two upserts per message on the bare SQLite API with the same
// connection settings. Reports messages per second and the peak resident memory.
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_klient.h"
#include "talsteg/archiv/test_ordner.h"
#include "talsteg/ausgang/selbst.h"
#include "talsteg/bruecke/bruecke.h"

namespace {

constexpr int kGespraeche = 500;
constexpr int kProGespraech = 200;

double spitzenMiB() {
  rusage nutzung{};
  getrusage(RUSAGE_SELF, &nutzung);
  return static_cast<double>(nutzung.ru_maxrss) / 1024.0;
}

// 400 one-to-one chats and 100 groups; every 20th message a voice note; names on half.
const wa::events::HistorySync& nutzlast() {
  static const wa::events::HistorySync verlauf = [] {
    auto daten = std::make_shared<wa::proto::HistorySync>();
    daten->set_synctype(2);
    for (int g = 0; g < kGespraeche; ++g) {
      wa::proto::Conversation* gespraech = daten->add_conversations();
      const bool gruppe = g % 5 == 0;
      gespraech->set_id(gruppe ? "1203630" + std::to_string(g) + "@g.us"
                               : "49170" + std::to_string(1'000'000 + g) + "@s.whatsapp.net");
      if (g % 2 == 0) gespraech->set_name("Gespräch " + std::to_string(g));
      for (int m = 0; m < kProGespraech; ++m) {
        wa::proto::WebMessageInfo* info = gespraech->add_messages()->mutable_message();
        info->mutable_key()->set_id("3EB0" + std::to_string(g * kProGespraech + m));
        info->mutable_key()->set_fromme(m % 3 == 0);
        if (gruppe) info->mutable_key()->set_participant("49171" + std::to_string(m % 17) + ":2@s.whatsapp.net");
        info->set_messagetimestamp(1'700'000'000 + static_cast<std::uint64_t>(g) * 1000 + m);
        info->set_pushname("Absender " + std::to_string(m % 17));
        if (m % 20 == 0) {
          auto* audio = info->mutable_message()->mutable_audiomessage();
          audio->set_url("http://127.0.0.1:1/m/" + std::to_string(m));
          audio->set_mimetype("audio/ogg; codecs=opus");
          audio->set_mediakey(std::string(32, 'k'));
          audio->set_filesha256(std::string(32, 's'));
          audio->set_fileencsha256(std::string(32, 'e'));
          audio->set_seconds(12);
          audio->set_ptt(true);
        } else {
          info->mutable_message()->set_conversation("Nachricht " + std::to_string(m) +
                                                    " mit etwas Text, wie ihn Menschen schreiben.");
        }
      }
    }
    return wa::events::HistorySync{daten};
  }();
  return verlauf;
}

void BM_VerlaufImport(benchmark::State& state) {
  const auto& verlauf = nutzlast();
  const double vorher = spitzenMiB();
  for (auto _ : state) {
    state.PauseTiming();
    archiv::TestOrdner ordner;
    {
      talsteg::Bruecke bruecke;
      auto geraet = std::make_shared<talsteg::test::TestGeraet>();
      geraet->eigen = talsteg::test::jid("4915112345678:7@s.whatsapp.net");
      auto klient = std::make_unique<talsteg::test::TestKlient>(geraet);
      klient->verbunden = false;  // no subject queries: the history names the groups
      bruecke.client = std::move(klient);
      bruecke.speicher = std::move(*archiv::OeffneSpeicher(ordner.datei("nachrichten.db")));
      state.ResumeTiming();
      bruecke.verlauf(verlauf);
      state.PauseTiming();
      if (bruecke.speicher->Zahlen().nachrichten != kGespraeche * kProGespraech) state.SkipWithError("Zeilen fehlen");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kGespraeche * kProGespraech);
  state.counters["spitze_MiB"] = spitzenMiB();
  state.counters["spitze_vor_import_MiB"] = vorher;
}

// The same chat upsert and message upsert per message, prepared once, on a connection with
// the archive's settings; values read straight from the payload.
void BM_RohesSqlite(benchmark::State& state) {
  const auto& verlauf = nutzlast();
  for (auto _ : state) {
    state.PauseTiming();
    archiv::TestOrdner ordner;
    sqlite3* db = nullptr;
    sqlite3_open(ordner.datei("roh.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;"
                 "CREATE TABLE chats (jid TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', gruppe INTEGER NOT NULL "
                 "DEFAULT 0, letzte INTEGER NOT NULL DEFAULT 0);"
                 "CREATE TABLE nachrichten (chat TEXT NOT NULL, id TEXT NOT NULL, absender TEXT NOT NULL DEFAULT '', "
                 "absender_name TEXT NOT NULL DEFAULT '', von_mir INTEGER NOT NULL DEFAULT 0, zeit INTEGER NOT NULL, "
                 "text TEXT NOT NULL DEFAULT '', art TEXT NOT NULL DEFAULT '', mime TEXT NOT NULL DEFAULT '', "
                 "sekunden INTEGER NOT NULL DEFAULT 0, medien BLOB, PRIMARY KEY (chat, id));"
                 "CREATE INDEX nachrichten_zeit ON nachrichten (chat, zeit);"
                 "CREATE INDEX nachrichten_alle ON nachrichten (zeit);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* chat = nullptr;
    sqlite3_stmt* nachricht = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO chats (jid, name, gruppe, letzte) VALUES (?, ?, ?, ?) ON CONFLICT(jid) DO UPDATE "
                       "SET name = CASE WHEN excluded.name <> '' THEN excluded.name ELSE chats.name END, gruppe = "
                       "excluded.gruppe, letzte = MAX(chats.letzte, excluded.letzte)",
                       -1, &chat, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO nachrichten (chat, id, absender, absender_name, von_mir, zeit, text, art, mime, "
                       "sekunden, medien) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(chat, id) DO UPDATE SET "
                       "text = CASE WHEN excluded.text <> '' THEN excluded.text ELSE nachrichten.text END, "
                       "absender_name = CASE WHEN excluded.absender_name <> '' THEN excluded.absender_name ELSE "
                       "nachrichten.absender_name END, medien = COALESCE(excluded.medien, nachrichten.medien)",
                       -1, &nachricht, nullptr);
    state.ResumeTiming();
    for (const auto& gespraech : verlauf.data->conversations()) {
      const std::string& jid = gespraech.id();
      for (const auto& eintrag : gespraech.messages()) {
        const auto& info = eintrag.message();
        const std::int64_t zeit = static_cast<std::int64_t>(info.messagetimestamp()) * 1000;
        sqlite3_bind_text(chat, 1, jid.data(), static_cast<int>(jid.size()), SQLITE_STATIC);
        sqlite3_bind_text(chat, 2, gespraech.name().data(), static_cast<int>(gespraech.name().size()), SQLITE_STATIC);
        sqlite3_bind_int(chat, 3, 0);
        sqlite3_bind_int64(chat, 4, zeit);
        sqlite3_step(chat);
        sqlite3_reset(chat);
        std::string medien;
        if (info.message().has_audiomessage()) info.message().audiomessage().SerializeToString(&medien);
        const std::string& text = info.message().conversation();
        sqlite3_bind_text(nachricht, 1, jid.data(), static_cast<int>(jid.size()), SQLITE_STATIC);
        sqlite3_bind_text(nachricht, 2, info.key().id().data(), static_cast<int>(info.key().id().size()), SQLITE_STATIC);
        sqlite3_bind_text(nachricht, 3, "4917100", -1, SQLITE_STATIC);
        sqlite3_bind_text(nachricht, 4, info.pushname().data(), static_cast<int>(info.pushname().size()), SQLITE_STATIC);
        sqlite3_bind_int(nachricht, 5, info.key().fromme() ? 1 : 0);
        sqlite3_bind_int64(nachricht, 6, zeit);
        sqlite3_bind_text(nachricht, 7, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(nachricht, 8, medien.empty() ? "" : "sprachnachricht", -1, SQLITE_STATIC);
        sqlite3_bind_text(nachricht, 9, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(nachricht, 10, 0);
        if (medien.empty()) {
          sqlite3_bind_null(nachricht, 11);
        } else {
          sqlite3_bind_blob(nachricht, 11, medien.data(), static_cast<int>(medien.size()), SQLITE_STATIC);
        }
        sqlite3_step(nachricht);
        sqlite3_reset(nachricht);
      }
    }
    state.PauseTiming();
    sqlite3_finalize(chat);
    sqlite3_finalize(nachricht);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kGespraeche * kProGespraech);
}

BENCHMARK(BM_RohesSqlite)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerlaufImport)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
