// bubble::Show of a 2,000-character answer with 128 spans on the headless
// layers (measuring both texts, placing the window and the seven buttons,
// and the two trace lines, written to /dev/null here), and the layout and
// drawing of one paint of its English label. A result must reach the screen
// well within one tick of the main loop (50 to 100 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "appkit/appkit.h"
#include "appkit/headless.h"
#include "bubble/bubble.h"
#include "bubble/bubble_platform.h"
#include "bubble/headless.h"

namespace {

// About 2,000 characters of words of 2 to 9 letters.
std::string Answer() {
  std::string s;
  for (int i = 0; s.size() < 2000; ++i) {
    if (i) s += ' ';
    s.append(2 + (i * 7) % 8, static_cast<char>('a' + i % 26));
  }
  return s.substr(0, 2000);
}

// 128 spans, one on every second word.
std::vector<bubble::Span> Spans(const std::string& text) {
  std::vector<bubble::Span> spans;
  int word = 0;
  for (std::size_t i = 0; i < text.size() && spans.size() < 128; ++i) {
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ') && word++ % 2 == 0) {
      spans.push_back({static_cast<std::int64_t>(i), 2});
    }
  }
  return spans;
}

void SetUp() {
  headless::Reset();
  headless_bubble::Reset();
  appkit::InitApplication();
  bubble::Init();
}

void BM_Show(benchmark::State& state) {
  SetUp();
  const std::string en = Answer();
  const std::string zh(600, 'x');
  const auto spans = Spans(en);
  const bubble::ShowOptions opts{3, 1, "Apply", "Apply"};
  for (auto _ : state) {
    bubble::Show(en, zh, ax::Rect{300, 400, 200, 20}, opts, false, spans);
  }
  state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_Show)->Unit(benchmark::kMicrosecond);

// One paint of the English label: the layout with the drawing of every line
// (each word's colour against the 128 stored spans); the headless device
// context records nothing.
void BM_PaintEnglishLabel(benchmark::State& state) {
  SetUp();
  const std::string en = Answer();
  bubble::Show(en, "", ax::Rect{300, 400, 200, 20}, {3, 1, "", ""}, false, Spans(en));
  const std::u16string text16(en.begin(), en.end());
  const std::basic_string<appkit_wchar> text(text16.begin(), text16.end());
  bubble_line_colour colour{0, 1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(bubble_layout_text(nullptr, text.c_str(), bubble_draw_line, &colour, nullptr));
  }
}
BENCHMARK(BM_PaintEnglishLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The bubble's trace lines go to /dev/null, the report to the real stdout.
  const int out = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::ofstream report("/proc/self/fd/" + std::to_string(out));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter console;
  console.SetOutputStream(&report);
  console.SetErrorStream(&report);
  benchmark::RunSpecifiedBenchmarks(&console);
  benchmark::Shutdown();
  return 0;
}
