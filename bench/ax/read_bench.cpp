// One light read of the focused control, as the main loop does every 300 ms
// while the user types: the focus query, the target search and the whole
// text of a 100,000-character field (headless layer: the conversions and
// copies of the reading side, not the other application's answer time).
#include <benchmark/benchmark.h>

#include <string>

#include "ax/ax.h"
#include "ax/headless.h"

static void BM_ReadFocusedLight(benchmark::State& state) {
  headless_ax::Reset();
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "This is a good idea. ";
  text.resize(static_cast<std::size_t>(state.range(0)));
  headless_ax::SetForeground("Untitled - Notepad", "C:\\windows\\notepad.exe");
  headless_ax::FocusPlainEdit(text);
  headless_ax::Select(10, 20);  // with a selection, so no trace line is due
  for (auto _ : state) {
    ax::LightSnapshot s = ax::ReadFocusedLight();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ReadFocusedLight)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
