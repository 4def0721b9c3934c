// The configuration record, its JSON file and the provider catalogue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"

namespace config {

// The record's lock. It is a member of the record but is not copied with it:
// a copy of a record gets a lock of its own.
class RecordLock {
 public:
  RecordLock() = default;
  RecordLock(const RecordLock&) {}
  RecordLock& operator=(const RecordLock&) { return *this; }
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }

 private:
  std::mutex mu_;
};

// All settings, the disclaimer flag and the Corvex login state. One record is
// shared by pointer for the whole run.
//
// Locking: every write of a field that changes at run time (the settings the
// settings window applies, the disclaimer flag, the Corvex e-mail, refresh
// token and device id), by whichever thread makes it, holds `mu`; so does
// every read of such a field on a thread other than the UI thread. Save()
// takes `mu` itself while it serialises and writes the file, so two saves
// never interleave and a save never sees a half-made change. `mu` is not
// recursive: release it before calling Save(), e.g.
//
//   { std::lock_guard<config::RecordLock> lock(cfg->mu); cfg->CorvexEmail = ""; }
//   base::Error err = config::Save(*cfg);
struct Config {
  std::string APIKey;
  std::string BaseURL;
  std::string Model;
  std::string ProxyURL;
  std::int64_t MaxWords = 40;
  std::int64_t MaxChars = 300;
  std::int64_t WebMaxWords = 400;
  std::int64_t WebMaxChars = 2000;
  std::int64_t ClipboardMaxWords = 400;
  std::int64_t ClipboardMaxChars = 2000;
  double ClipboardLangRatio = 0.6;
  bool ClipboardMonitor = false;
  bool TypedCheck = true;
  bool SelectionCheck = true;
  std::int64_t DebounceMS = 300;
  std::int64_t SelectDebounceMS = 1000;
  std::int64_t BubbleShowMS = 10000;
  std::int64_t PollIdleMS = 1500;
  double MinKnownRatio = 0.3;
  double MinLangRatio = 0.6;
  bool DisclaimerAccepted = false;
  std::string CorvexEmail;
  std::string CorvexRefreshToken;
  std::string CorvexDeviceID;

  // The key that Load took from DEEPSEEK_API_KEY for an empty api_key; ""
  // when none. Not a member of the file: while APIKey still holds this key
  // every save writes the file's own empty api_key, so the environment's key
  // serves the requests but never reaches the file. A key the user saves in
  // the settings window (any other text) is written as usual.
  std::string EnvAPIKey;

  mutable RecordLock mu;
};

// A new record with the defaults; BaseURL and Model from catalogue entry 0.
Config Default();

// Finds or creates the file and reads it over the defaults. Exactly one of
// value and err is set. Called once, at start.
struct LoadResult {
  std::shared_ptr<Config> value;
  base::Error err;
};
LoadResult Load();

// Writes the record to the configuration file (atomically: a temporary file
// in the same folder is flushed to disk and replaces the old one, so a failed
// save leaves the old file intact; on POSIX the file is private to its owner,
// 0600). A file marked read-only is not replaced: the save fails. Takes cfg.mu
// while it runs: the caller must not hold it.
base::Error Save(const Config& cfg);

// The record as the file holds it (24 members, two-space indent, no final
// line feed; api_key empty while it holds the environment's key, EnvAPIKey).
// The caller holds cfg.mu or owns cfg alone.
std::string Serialize(const Config& cfg);

// The configuration file's path.
std::string Path();

// The first candidate file that exists (beside the executable, in the working
// folder, the default place), or "".
std::string locateExisting();

// <home>/.nimbra/config.json, or "config.json" without a home folder.
std::string defaultPath();

// One catalogue entry.
struct Provider {
  std::string Name;
  std::string BaseURL;
  std::vector<std::string> Models;
};

// The nine built-in providers; entry 0 is the Corvex service.
extern const std::vector<Provider>& Providers;

// The entry whose base URL equals baseURL once trailing "/" are removed from
// both: (copy of the entry, its index, true), or (empty entry, -1, false).
std::tuple<Provider, int, bool> FindProvider(const std::string& baseURL);

// True when the Corvex service client serves cfg: exactly when its base URL is
// entry 0's (trailing "/" ignored). A login of the service belongs to the
// service's address: any other base URL is a chat-completions provider served
// with the API key, whatever refresh token is stored. Reads BaseURL (the
// caller holds cfg.mu when another thread may write).
bool IsBuiltin(const Config& cfg);

// How a chat-completions request asks the model not to reason, by provider.
enum class ReasoningOff {
  // "thinking":{"type":"disabled"} and "reasoning_effort":"minimal", the
  // members DeepSeek and Ark read: DeepSeek, 豆包 Ark, 通义千问, Moonshot
  // and every base URL outside the catalogue.
  ThinkingDisabled,
  // "reasoning_effort":"none" alone, which the OpenAI-compatible endpoints of
  // Gemini and Ollama read as thinking off; the catalogue's models of both
  // think by default, and their thinking counts against max_tokens.
  EffortNone,
  // Neither member: OpenAI and Groq, which answer 400 to them.
  NotSent,
};

// The members for requests to baseURL, by its catalogue entry as
// FindProvider matches it (a base URL outside the catalogue gets
// ThinkingDisabled). The model plays no part.
ReasoningOff ReasoningOffFor(const std::string& baseURL);

}  // namespace config
