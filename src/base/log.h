// The logger: error lines on standard error, each prefixed with the local
// date and time as "2006/01/02 15:04:05 " and ended with a line feed. Status
// and trace lines go to standard output with Printf. Start-up sends both
// streams into the log file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/format.h"

namespace base {

// Writes text to standard output and flushes it.
void PrintText(std::string_view text);

// Writes one logger line: the time stamp, text and a line feed. A line feed
// that ends text is that one; any other CR, LF or control character in text
// is written escaped (base::OneLine), so that an entry is always one line.
void LogText(std::string_view text);

// The most bytes of a model's answer that a trace line quotes.
inline constexpr std::size_t kTraceQuoteMax = 4096;

// The time stamp prefix for now, e.g. "2026/12/14 10:36:27 ".
std::string LogTimestamp();

template <class... A>
void Printf(std::string_view format, const A&... args) {
  PrintText(Format(format, args...));
}

template <class... A>
void Logf(std::string_view format, const A&... args) {
  LogText(Format(format, args...));
}

}  // namespace base
