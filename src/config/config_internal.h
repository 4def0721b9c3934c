// Internals of the configuration folder, shared by its source files and its
// tests. Not for use by other folders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace config::internal {

// ---- Paths (portable; `windows` selects the Windows rules so that both can
// be tested anywhere) ----

// The lexically shortest equivalent path: separators collapsed, "." removed,
// "name/.." removed, "." for an empty result. On Windows both '/' and '\' are
// separators, the result uses '\', and a drive ("C:") or UNC share
// ("\\host\share") prefix is kept.
std::string CleanPath(std::string_view path, bool windows);
// The non-empty elements joined with the separator, then cleaned ("" when all
// are empty).
std::string JoinPath(std::initializer_list<std::string_view> elems, bool windows);
// All but the last element, cleaned ("." when there is no folder part).
std::string DirPath(std::string_view path, bool windows);

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// ---- Platform services (config_posix.cpp / config_windows.cpp) ----

// The value of an environment variable, "" when unset.
std::string GetEnv(const char* name);
// The user's home folder (USERPROFILE on Windows, HOME elsewhere); "" for none.
std::string HomeDir();
// The running program's path, or nothing when it cannot be obtained.
std::optional<std::string> ExecutablePath();
// The working folder, or nothing when it cannot be obtained.
std::optional<std::string> WorkingDir();
// True when a status query of path succeeds (any kind of entry).
bool StatOK(const std::string& path);
// Reads the whole file. On failure *notExist tells whether the file is missing.
base::Error ReadWholeFile(const std::string& path, std::string* out, bool* notExist);
// Creates path and every missing parent folder (0755 where bits exist).
base::Error MakeDirs(const std::string& path);
// Replaces the file at path with data: a temporary file in the same folder is
// written, flushed to disk and renamed over path (0600 on POSIX). On failure
// the old file is untouched and the temporary file is removed.
base::Error WriteFileAtomic(const std::string& path, std::string_view data);

// ---- Reader ----

// Decodes a file's text over cfg by the file's reading rules (both passes;
// no zero-value fill-in, no environment). On error cfg may be partly written.
base::Error Decode(std::string_view text, Config& cfg);

// ---- Test hooks ----

// Forgets the path that Load stored, as if Load had never run.
void ResetPathForTesting();
// Makes every following atomic write fail after writing this many bytes of
// its temporary file; a negative value turns the fault off.
void SetWriteFaultForTesting(std::int64_t failAfterBytes);
// The current fault setting (read by the platform writers).
std::int64_t WriteFaultForTesting();

// Points catalogue entry 0 (the Corvex service) at another address, for tests
// that serve the service on loopback; "" restores the real one. Call it only
// while no other thread reads the catalogue.
void SetServiceBaseURLForTesting(std::string baseURL);
// Points catalogue entry `index` at another address in the same way; ""
// restores its real one.
void SetProviderBaseURLForTesting(std::size_t index, std::string baseURL);

}  // namespace config::internal
