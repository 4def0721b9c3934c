#include "support/env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace testsupport {

namespace fs = std::filesystem;

fs::path P(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string S(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::optional<std::string> GetEnv(const char* name) {
#ifdef _WIN32
  std::wstring w = P(name).wstring();
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), buf.data(), n);
  buf.resize(n);
  return S(fs::path(buf));
#else
  const char* v = ::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  std::wstring w = P(name).wstring();
  SetEnvironmentVariableW(w.c_str(), value ? P(*value).wstring().c_str() : nullptr);
#else
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value)
    : name_(name), saved_(GetEnv(name)) {
  SetEnv(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_.c_str(), saved_); }

}  // namespace testsupport
