// Throughput of message upserts and latency of the read statements of the archive, each
// beside a raw baseline: the same SQL on the same file through the bare SQLite C API, with
// a connection opened with the same settings. Builds an archive of 1,000,000 messages in
// 2,000 chats once (one transaction), runs, prints the store/raw ratio of every pair and
// removes the archive. Single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "talsteg/archiv/speicher.h"
#include "talsteg/archiv/sqlite_adresse.h"
#include "talsteg/archiv/sqlite_oeffnen.h"

namespace {

using archiv::Speicher;

constexpr int chatZahl = 2000;
constexpr int nachrichtenZahl = 1'000'000;
constexpr std::int64_t startZeit = 1'700'000'000'000;
constexpr const char* suchwort = "Termin";  // in every 100th message

constexpr const char* sqlChats = R"sql(SELECT c.jid, c.name, c.gruppe, c.letzte,
    COALESCE((SELECT n.text FROM nachrichten n WHERE n.chat = c.jid ORDER BY n.zeit DESC LIMIT 1), '')
  FROM chats c
  WHERE (? = '' OR c.name LIKE ? ESCAPE '\' OR c.jid LIKE ? ESCAPE '\')
  ORDER BY c.letzte DESC LIMIT ?)sql";
constexpr const char* sqlNachrichten = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.chat = ? AND (? = 0 OR n.zeit < ?) ORDER BY n.zeit DESC LIMIT ?)sql";
constexpr const char* sqlSuche = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.text LIKE ? ESCAPE '\' AND (? = '' OR n.chat = ?) ORDER BY n.zeit DESC LIMIT ?)sql";
constexpr const char* sqlNachricht = R"sql(INSERT INTO nachrichten (chat, id, absender, absender_name, von_mir, zeit, text, art, mime, sekunden, medien)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
  ON CONFLICT(chat, id) DO UPDATE SET
    text = CASE WHEN excluded.text <> '' THEN excluded.text ELSE nachrichten.text END,
    absender_name = CASE WHEN excluded.absender_name <> '' THEN excluded.absender_name ELSE nachrichten.absender_name END,
    medien = COALESCE(excluded.medien, nachrichten.medien))sql";

[[noreturn]] void abbruch(const std::string& text) {
  fmt::print(stderr, "speicher_bench: {}\n", text);
  std::exit(1);
}

std::string chatJid(int i) { return fmt::format("49170{:07}@s.whatsapp.net", i); }

std::string text(int i) {
  return i % 100 == 0 ? fmt::format("{} am Dienstag um {} Uhr, bitte bestätigen", suchwort, i % 24)
                      : fmt::format("Nachricht {} mit etwas Inhalt, wie ein Chat ihn hat", i);
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      abbruch(sqlite3_errmsg(db));
    }
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  void text(int i, std::string_view t) {
    sqlite3_bind_text64(s, i, t.empty() ? "" : t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  void zahl(int i, std::int64_t z) { sqlite3_bind_int64(s, i, z); }
  void fertig() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

std::string spalte(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The archive, built once before the first benchmark.
struct Archiv {
  std::filesystem::path ordner;
  std::string pfad;
  std::unique_ptr<Speicher> speicher;
  archiv::SqliteHandle roh;
  int naechsteId = 0;  // for the upserts of both sides

  Archiv() {
    std::string muster = (std::filesystem::temp_directory_path() / "speicher-bench-XXXXXX").string();
    if (mkdtemp(muster.data()) == nullptr) {
      abbruch("kein Temp-Ordner");
    }
    ordner = muster;
    pfad = (ordner / "nachrichten.db").string();
    auto s = archiv::OeffneSpeicher(pfad);  // creates the schema
    if (!s) {
      abbruch(s.error().text);
    }
    speicher = std::move(*s);
    auto r = archiv::oeffneSqlite(
        archiv::sqliteAdresseFuer(pfad, "_busy_timeout=5000&_journal_mode=WAL"));
    if (!r) {
      abbruch(r.error().text);
    }
    roh = std::move(*r);
    fuelle();
  }

  ~Archiv() {
    speicher->Close();
    roh.reset();
    std::error_code ec;
    std::filesystem::remove_all(ordner, ec);
  }

  void fuelle() {
    sqlite3* db = roh.get();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    {
      Stmt chat(db, "INSERT INTO chats (jid, name, gruppe, letzte) VALUES (?, ?, 0, ?)");
      for (int c = 0; c < chatZahl; ++c) {
        const std::string jid = chatJid(c), name = fmt::format("Kontakt {}", c);
        chat.text(1, jid);
        chat.text(2, name);
        // The newest message of chat c has the time of message nachrichtenZahl - chatZahl + c.
        chat.zahl(3, startZeit + (nachrichtenZahl - chatZahl + c) * 1000LL);
        if (sqlite3_step(chat.s) != SQLITE_DONE) {
          abbruch(sqlite3_errmsg(db));
        }
        chat.fertig();
      }
      Stmt n(db, sqlNachricht);
      std::vector<std::string> jids;
      for (int c = 0; c < chatZahl; ++c) {
        jids.push_back(chatJid(c));
      }
      for (int i = 0; i < nachrichtenZahl; ++i) {
        const std::string id = fmt::format("3EB0{:012X}", i), t = text(i);
        const std::string& jid = jids[static_cast<std::size_t>(i % chatZahl)];
        n.text(1, jid);
        n.text(2, id);
        n.text(3, jid.substr(0, jid.find('@')));
        n.text(4, i % 3 == 0 ? "" : "Absender");
        n.zahl(5, i % 3 == 0 ? 1 : 0);
        n.zahl(6, startZeit + i * 1000LL);
        n.text(7, t);
        n.text(8, "");
        n.text(9, "");
        n.zahl(10, 0);
        if (sqlite3_step(n.s) != SQLITE_DONE) {
          abbruch(sqlite3_errmsg(db));
        }
        n.fertig();
      }
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      abbruch(sqlite3_errmsg(db));
    }
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }

  archiv::Nachricht neueNachricht() {
    const int i = naechsteId++;
    archiv::Nachricht n;
    n.chat = chatJid(i % chatZahl);
    n.id = fmt::format("NEU{:012X}", i);
    n.absender = n.chat.substr(0, n.chat.find('@'));
    n.absenderName = "Absender";
    n.zeit = startZeit + (nachrichtenZahl + i) * 1000LL;
    n.text = text(i + 1);
    return n;
  }
};

Archiv& archivEinmal() {
  static Archiv a;
  return a;
}

// --- reads -------------------------------------------------------------------------------

void Speicher_Chats(benchmark::State& state) {
  auto& a = archivEinmal();
  for (auto _ : state) {
    auto r = a.speicher->Chats("", 20);
    if (!r || r->size() != 20) {
      state.SkipWithError("Chats");
    }
    benchmark::DoNotOptimize(r);
  }
}

void Roh_Chats(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlChats);
  for (auto _ : state) {
    std::vector<archiv::Chat> liste;
    s.text(1, "");
    s.text(2, "%%");
    s.text(3, "%%");
    s.zahl(4, 20);
    while (sqlite3_step(s.s) == SQLITE_ROW) {
      liste.push_back(archiv::Chat{spalte(s.s, 0), spalte(s.s, 1),
                                   sqlite3_column_int64(s.s, 2) != 0,
                                   sqlite3_column_int64(s.s, 3), spalte(s.s, 4)});
    }
    s.fertig();
    if (liste.size() != 20) {
      state.SkipWithError("Chats");
    }
    benchmark::DoNotOptimize(liste);
  }
}

std::vector<archiv::Nachricht> rohNachrichten(sqlite3_stmt* s) {
  std::vector<archiv::Nachricht> liste;
  while (sqlite3_step(s) == SQLITE_ROW) {
    liste.push_back(archiv::Nachricht{spalte(s, 0), spalte(s, 1), spalte(s, 2), spalte(s, 3),
                                      spalte(s, 4), sqlite3_column_int64(s, 5) != 0,
                                      sqlite3_column_int64(s, 6), spalte(s, 7), spalte(s, 8),
                                      sqlite3_column_int64(s, 9)});
  }
  return liste;
}

void Speicher_Nachrichten(benchmark::State& state) {
  auto& a = archivEinmal();
  int c = 0;
  std::vector<std::string> jids;
  for (int i = 0; i < chatZahl; ++i) {
    jids.push_back(chatJid(i));
  }
  for (auto _ : state) {
    auto r = a.speicher->Nachrichten(jids[static_cast<std::size_t>(c++ % chatZahl)], 0, 30);
    if (!r || r->size() != 30) {
      state.SkipWithError("Nachrichten");
    }
    benchmark::DoNotOptimize(r);
  }
}

void Roh_Nachrichten(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlNachrichten);
  int c = 0;
  std::vector<std::string> jids;
  for (int i = 0; i < chatZahl; ++i) {
    jids.push_back(chatJid(i));
  }
  for (auto _ : state) {
    s.text(1, jids[static_cast<std::size_t>(c++ % chatZahl)]);
    s.zahl(2, 0);
    s.zahl(3, 0);
    s.zahl(4, 30);
    auto liste = rohNachrichten(s.s);
    s.fertig();
    std::reverse(liste.begin(), liste.end());
    if (liste.size() != 30) {
      state.SkipWithError("Nachrichten");
    }
    benchmark::DoNotOptimize(liste);
  }
}

void Speicher_Suche(benchmark::State& state) {
  auto& a = archivEinmal();
  for (auto _ : state) {
    auto r = a.speicher->Suche(suchwort, "", 30);
    if (!r || r->size() != 30) {
      state.SkipWithError("Suche");
    }
    benchmark::DoNotOptimize(r);
  }
}

void Roh_Suche(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlSuche);
  const std::string muster = std::string("%") + suchwort + "%";
  for (auto _ : state) {
    s.text(1, muster);
    s.text(2, "");
    s.text(3, "");
    s.zahl(4, 30);
    auto liste = rohNachrichten(s.s);
    s.fertig();
    if (liste.size() != 30) {
      state.SkipWithError("Suche");
    }
    benchmark::DoNotOptimize(liste);
  }
}

// --- writes: each iteration stores a new message, one commit each -----------------------

void Speicher_Nachricht(benchmark::State& state) {
  auto& a = archivEinmal();
  for (auto _ : state) {
    state.PauseTiming();
    const auto n = a.neueNachricht();
    state.ResumeTiming();
    if (!a.speicher->Nachricht(n, "", std::nullopt)) {
      state.SkipWithError("Nachricht");
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void Roh_Nachricht(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlNachricht);
  for (auto _ : state) {
    state.PauseTiming();
    const auto n = a.neueNachricht();
    state.ResumeTiming();
    s.text(1, n.chat);
    s.text(2, n.id);
    s.text(3, n.absender);
    s.text(4, n.absenderName);
    s.zahl(5, n.vonMir ? 1 : 0);
    s.zahl(6, n.zeit);
    s.text(7, n.text);
    s.text(8, n.art);
    s.text(9, "");
    s.zahl(10, n.sekunden);
    sqlite3_bind_null(s.s, 11);
    if (sqlite3_step(s.s) != SQLITE_DONE) {
      state.SkipWithError("Nachricht");
    }
    s.fertig();
  }
  state.SetItemsProcessed(state.iterations());
}

// --- pairs: store and raw call alternate inside one loop, each timed on this thread's CPU
// clock, so that load from other processes and the state of the caches hit both alike ---

double cpuMikros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <typename SpeicherAufruf, typename RohAufruf>
void paar(benchmark::State& state, SpeicherAufruf speicherAufruf, RohAufruf rohAufruf) {
  double speicherZeit = 0, rohZeit = 0;
  for (auto _ : state) {
    double t0 = cpuMikros();
    if (!speicherAufruf()) {
      state.SkipWithError("Speicher");
    }
    double t1 = cpuMikros();
    if (!rohAufruf()) {
      state.SkipWithError("roh");
    }
    double t2 = cpuMikros();
    speicherZeit += t1 - t0;
    rohZeit += t2 - t1;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["speicher_us"] = speicherZeit / n;
  state.counters["roh_us"] = rohZeit / n;
  state.counters["faktor"] = rohZeit > 0 ? speicherZeit / rohZeit : 0;
}

void Paar_Chats(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlChats);
  paar(
      state, [&] { auto r = a.speicher->Chats("", 20); return r && r->size() == 20; },
      [&] {
        std::vector<archiv::Chat> liste;
        s.text(1, "");
        s.text(2, "%%");
        s.text(3, "%%");
        s.zahl(4, 20);
        while (sqlite3_step(s.s) == SQLITE_ROW) {
          liste.push_back(archiv::Chat{spalte(s.s, 0), spalte(s.s, 1),
                                       sqlite3_column_int64(s.s, 2) != 0,
                                       sqlite3_column_int64(s.s, 3), spalte(s.s, 4)});
        }
        s.fertig();
        return liste.size() == 20;
      });
}

void Paar_Nachrichten(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlNachrichten);
  std::vector<std::string> jids;
  for (int i = 0; i < chatZahl; ++i) {
    jids.push_back(chatJid(i));
  }
  std::size_t c = 0, d = 0;
  paar(
      state,
      [&] {
        auto r = a.speicher->Nachrichten(jids[c++ % jids.size()], 0, 30);
        return r && r->size() == 30;
      },
      [&] {
        s.text(1, jids[d++ % jids.size()]);
        s.zahl(2, 0);
        s.zahl(3, 0);
        s.zahl(4, 30);
        auto liste = rohNachrichten(s.s);
        s.fertig();
        std::reverse(liste.begin(), liste.end());
        return liste.size() == 30;
      });
}

void Paar_Suche(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlSuche);
  const std::string muster = std::string("%") + suchwort + "%";
  paar(
      state, [&] { auto r = a.speicher->Suche(suchwort, "", 30); return r && r->size() == 30; },
      [&] {
        s.text(1, muster);
        s.text(2, "");
        s.text(3, "");
        s.zahl(4, 30);
        auto liste = rohNachrichten(s.s);
        s.fertig();
        return liste.size() == 30;
      });
}

void Paar_Nachricht(benchmark::State& state) {
  auto& a = archivEinmal();
  Stmt s(a.roh.get(), sqlNachricht);
  archiv::Nachricht n;
  paar(
      state,
      [&] {
        n = a.neueNachricht();
        return a.speicher->Nachricht(n, "", std::nullopt).has_value();
      },
      [&] {
        n = a.neueNachricht();
        s.text(1, n.chat);
        s.text(2, n.id);
        s.text(3, n.absender);
        s.text(4, n.absenderName);
        s.zahl(5, n.vonMir ? 1 : 0);
        s.zahl(6, n.zeit);
        s.text(7, n.text);
        s.text(8, n.art);
        s.text(9, "");
        s.zahl(10, n.sekunden);
        sqlite3_bind_null(s.s, 11);
        const bool ok = sqlite3_step(s.s) == SQLITE_DONE;
        s.fertig();
        return ok;
      });
}

BENCHMARK(Paar_Chats)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paar_Nachrichten)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paar_Suche)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paar_Nachricht)->Unit(benchmark::kMicrosecond);

// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true so that
// load from other processes hits both sides alike; the ratios use the medians.
BENCHMARK(Roh_Chats)->Unit(benchmark::kMicrosecond);
BENCHMARK(Speicher_Chats)->Unit(benchmark::kMicrosecond);
BENCHMARK(Roh_Nachrichten)->Unit(benchmark::kMicrosecond);
BENCHMARK(Speicher_Nachrichten)->Unit(benchmark::kMicrosecond);
BENCHMARK(Roh_Suche)->Unit(benchmark::kMicrosecond);
BENCHMARK(Speicher_Suche)->Unit(benchmark::kMicrosecond);
BENCHMARK(Roh_Nachricht)->Unit(benchmark::kMicrosecond);
BENCHMARK(Speicher_Nachricht)->Unit(benchmark::kMicrosecond);

// Collects the wall and CPU time per iteration of every run so the ratios can be printed at
// the end. On a loaded machine the CPU time of this one thread is the steadier figure.
class Sammler : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        real[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        cpu[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
        if (auto z = r.counters.find("speicher_us"); z != r.counters.end()) {
          paarSpeicher[r.run_name.function_name].push_back(z->second.value);
          paarRoh[r.run_name.function_name].push_back(r.counters.at("roh_us").value);
        }
      }
    }
  }
  std::map<std::string, std::vector<double>> real, cpu, paarSpeicher, paarRoh;
};

double median(std::vector<double> werte) {
  std::sort(werte.begin(), werte.end());
  return werte.empty() ? 0 : werte[werte.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  fmt::print("Baue das Archiv: {} Nachrichten in {} Chats ...\n", nachrichtenZahl, chatZahl);
  archivEinmal();
  Sammler sammler;
  benchmark::RunSpecifiedBenchmarks(&sammler);
  fmt::print("\nMedianwerte in us je Aufruf (Wand / CPU), Faktor = Speicher / roh\n");
  fmt::print("{:<12} {:>22} {:>22} {:>8} {:>8}\n", "Anweisung", "Speicher", "roh", "Wand", "CPU");
  for (const std::string name : {"Chats", "Nachrichten", "Suche", "Nachricht"}) {
    const double sw = median(sammler.real["Speicher_" + name]);
    const double rw = median(sammler.real["Roh_" + name]);
    const double sc = median(sammler.cpu["Speicher_" + name]);
    const double rc = median(sammler.cpu["Roh_" + name]);
    fmt::print("{:<12} {:>10.2f} / {:>9.2f} {:>10.2f} / {:>9.2f} {:>8.3f} {:>8.3f}", name, sw,
               sc, rw, rc, rw > 0 ? sw / rw : 0.0, rc > 0 ? sc / rc : 0.0);
    if (name == "Nachricht" && sw > 0 && rw > 0) {
      fmt::print("   ({:.0f} gegen {:.0f} Upserts/s)", 1e6 / sw, 1e6 / rw);
    }
    fmt::print("\n");
  }
  fmt::print("\nAbwechselnd im selben Lauf (CPU-Zeit dieses Threads, Median), Faktor = Speicher / roh\n");
  for (const std::string name : {"Chats", "Nachrichten", "Suche", "Nachricht"}) {
    const double s = median(sammler.paarSpeicher["Paar_" + name]);
    const double r = median(sammler.paarRoh["Paar_" + name]);
    fmt::print("{:<12} {:>12.2f} {:>12.2f} {:>8.3f}\n", name, s, r, r > 0 ? s / r : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
