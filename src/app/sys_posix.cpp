/*
 * POSIX versions of the process services: folders come from HOME and TMPDIR, paths join with '/',
 * and the log file opens for appending with its descriptor closed across exec.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/sys.h"

namespace app::sys {

std::string homeDir() {
  const char* v = std::getenv("HOME");
  return v ? v : "";
}

std::string tempDir() {
  const char* v = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  if (v && *v) return v;
  return "/tmp";
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void makeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

int openAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void redirectStdStreams(int fd) {
  // Flushing first sends text still buffered for the old streams there before descriptors 1 and 2
  // are replaced.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
}

void writeStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace app::sys
