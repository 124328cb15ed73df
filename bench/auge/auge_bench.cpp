// Benchmarks of auge. Each measured case has a baseline in the same run: the bare JSON
// parse of the same request lines and the write of the same reply, without the program.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "auge/kontext.h"
#include "auge/plattform/test/testdesktop.h"
#include "auge/protokoll.h"
#include "auge/test/kindprozess.h"
#include "gemeinsam/json.h"

namespace {

using auge::Json;

constexpr int stapel = 1000;
const std::string statusZeile = "{\"befehl\":\"status\",\"id\":1}\n";
const std::string statusAntwort =
    R"({"ok":true,"bildschirm":true,"bedienung":true,"sichereEingabe":false,"id":1})";

// Requests per second of "status" through the program: batches of 1000 lines written to its
// standard input, 1000 reply lines read back.
void statusDurchDasProgramm(benchmark::State& state) {
  auge::test::Kindprozess kind({});
  std::string eingabe;
  for (int i = 0; i < stapel; ++i) eingabe += statusZeile;
  for (auto _ : state) {
    kind.schreibe(eingabe);
    for (int i = 0; i < stapel; ++i) {
      auto zeile = kind.zeile();
      if (!zeile) {
        state.SkipWithError("no reply");
        return;
      }
      benchmark::DoNotOptimize(zeile);
    }
  }
  state.SetItemsProcessed(state.iterations() * stapel);
  kind.schliesseEingabe();
  kind.warte();
}
BENCHMARK(statusDurchDasProgramm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: parse the same lines and write the same reply in-process.
void statusGrundlinie(benchmark::State& state) {
  const Json antwort = Json::parse(statusAntwort);
  for (auto _ : state) {
    for (int i = 0; i < stapel; ++i) {
      Json anfrage = Json::parse(statusZeile.begin(), statusZeile.end() - 1, nullptr, false);
      benchmark::DoNotOptimize(anfrage);
      std::string text = gemeinsam::jsonText(antwort);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * stapel);
}
BENCHMARK(statusGrundlinie)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window of 400 controls: 40 groups of 10 buttons, each with a title and a description.
struct Baum400 {
  Baum400() {
    auto fenster = desktop.neueAnwendung(4242, "org.beispiel.editor");
    for (int g = 0; g < 40; ++g) {
      auto gruppe = fenster->neuesKind(auge::testElement(4242, "gruppe", "AXGroup"));
      for (int k = 0; k < 10; ++k) {
        auto knopf = gruppe->neuesKind(auge::testElement(
            4242, "knopf", "AXButton", fmt::format("Knopf {} {}", g, k),
            {10.0 * k, 20.0 * g, 80, 18}));
        knopf->attribute["AXDescription"] = std::string("Beschreibung");
      }
    }
  }
  auge::TestDesktop desktop;
  auge::Kontext kontext{desktop};
};

const std::string baumZeile = "{\"befehl\":\"baum\",\"pid\":4242,\"max\":400,\"id\":1}";

void baumUeber400Elemente(benchmark::State& state) {
  Baum400 b;
  std::string antwort;
  for (auto _ : state) {
    b.desktop.protokoll.clear();
    antwort = auge::bearbeiteZeile(b.kontext, baumZeile);
    benchmark::DoNotOptimize(antwort);
  }
  if (Json::parse(antwort)["elemente"].size() != 400) state.SkipWithError("not 400 elements");
  state.counters["antwortBytes"] = static_cast<double>(antwort.size());
}
BENCHMARK(baumUeber400Elemente)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: parse the same request and write the same 400-entry reply.
void baumGrundlinie(benchmark::State& state) {
  Baum400 b;
  const Json antwort = Json::parse(auge::bearbeiteZeile(b.kontext, baumZeile));
  for (auto _ : state) {
    Json anfrage = Json::parse(baumZeile, nullptr, false);
    benchmark::DoNotOptimize(anfrage);
    std::string text = gemeinsam::jsonText(antwort);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(baumGrundlinie)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
