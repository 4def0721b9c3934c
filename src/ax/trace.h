// The reading side's trace lines: written to standard output, at most one
// line per 10 s across all of them. The clock and the output can be replaced
// (the headless layer drives them from its own clock and keeps the lines).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ax::trace {

using Clock = std::chrono::steady_clock;

// The limit shared by the reading side's lines.
class Gate {
 public:
  // True when at least 10 s have passed since the last written line (always
  // for the first one); the stored time then becomes now.
  bool Allow(Clock::time_point now);
  void Reset() { last_.reset(); }

 private:
  std::optional<Clock::time_point> last_;
};

// Replaces the clock (null: the steady clock) and the output (null: standard
// output), and forgets the time of the last line.
void SetClock(std::function<Clock::time_point()> now);
void SetOutput(std::function<void(std::string_view)> out);

// True when a line may be written now; the stored time then becomes now.
// Asked first for a line whose argument costs a call into the other
// application, so that the call is made only for a line that is written.
bool Due();
// Writes line (with its line feed) without asking the gate.
void Emit(const std::string& line);

// Writes line (with its line feed) when the gate allows it.
void Write(const std::string& line);

}  // namespace ax::trace
