// Test helpers for file paths and environment variables, the same on both
// targets: UTF-8 text to a path and back (right for non-ASCII names under
// Windows too), and environment variables read, set and restored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

std::filesystem::path P(const std::string& utf8);
std::string S(const std::filesystem::path& p);

// The variable that names the user's home folder.
#ifdef _WIN32
constexpr const char* kHomeVar = "USERPROFILE";
#else
constexpr const char* kHomeVar = "HOME";
#endif

// nullopt: the variable is not set.
std::optional<std::string> GetEnv(const char* name);
void SetEnv(const char* name, const std::optional<std::string>& value);

// Sets an environment variable (nullopt: unset) until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace testsupport
