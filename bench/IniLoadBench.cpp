// Loading ini documents of many sections: one name repeated, distinct names,
// and distinct names that share one bucket of the ELF hash. Each iteration
// loads 10 MB and 20 MB of the same kind, so the figures show whether the
// load is linear: the same MB/s for both, and a time ratio of 2. (Below a
// few MB the objects of a document still fit the caches, and it loads faster.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/Streams.h"
#include "base/Units.h"
#include "base/kxIniFile.h"
#include "support/IniTexts.h"

using namespace zel;

namespace {

enum TKind { kRepeated = 0, kDistinct = 1, kColliding = 2 };

std::string Text(int kind, size_t bytes) {
  switch (kind) {
    case kRepeated: return test::RepeatedSectionsText(bytes);
    case kDistinct: return test::DistinctSectionsText(bytes);
    default: return test::CollidingSectionsText(bytes);
  }
}

// Seconds to load the text; the document is freed outside the time.
double LoadSeconds(const std::string& text) {
  auto stream = base::MakeOwned<base::TStringStream>(text);
  auto doc = base::MakeOwned<base::TIniFile>();
  const auto t0 = std::chrono::steady_clock::now();
  const bool loaded = doc->LoadFromStream(stream.get());
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(loaded);
  return std::chrono::duration<double>(t1 - t0).count();
}

void IniLoadSections(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string small = Text(kind, 10 << 20), large = Text(kind, 20 << 20);
  double smallSeconds = 0, largeSeconds = 0;
  for (auto _ : state) {
    smallSeconds += LoadSeconds(small);
    largeSeconds += LoadSeconds(large);
  }
  const double n = double(state.iterations());
  state.counters["10MB ms"] = smallSeconds / n * 1e3;
  state.counters["10MB MB/s"] = double(small.size()) / 1e6 / (smallSeconds / n);
  state.counters["20MB MB/s"] = double(large.size()) / 1e6 / (largeSeconds / n);
  state.counters["time 20MB/10MB"] = largeSeconds / smallSeconds;
  state.SetLabel(kind == kRepeated ? "one name repeated" : kind == kDistinct ? "distinct names" : "one ELF bucket");
}

}  // namespace

BENCHMARK(IniLoadSections)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  base::DoneUnits();
  return 0;
}
