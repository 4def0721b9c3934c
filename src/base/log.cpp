#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/error.h"

namespace base {
namespace {
std::mutex g_out_mu;
}

void PrintText(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_out_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string LogTimestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void LogText(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string line = LogTimestamp();
  line.append(OneLine(text, std::string::npos));
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(g_out_mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace base
