/*
 * Loads, stores and locates the JSON configuration file that holds the shared Config record. Load
 * picks the file from the candidate places, records that path for later saves, writes the defaults
 * on first run, and otherwise decodes the file over the defaults. It fills zero values with
 * defaults and may take the API key from the environment. Save writes through Serialize under the
 * record's own lock; the path lives in a mutex-guarded global that Save and Path read.
 */
#include "config/config.h"

#include <atomic>
#include <mutex>
#include <string>

#include "base/json.h"
#include "config/config_internal.h"

namespace config {

namespace {

// The configuration file's path: empty until Load sets it, then fixed.
std::mutex gPathMu;
// Written by Load and cleared by the test hook, read by Save and Path; each access holds gPathMu.
std::string gConfigPath;

// −1 means no write fault; atomic because the platform writers read it from whichever thread
// saves.
std::atomic<std::int64_t> gWriteFault{-1};

std::string ConfigPath() {
  std::lock_guard<std::mutex> lock(gPathMu);
  return gConfigPath;
}

}  // namespace

Config Default() {
  Config c;
  c.BaseURL = Providers[0].BaseURL;
  c.Model = Providers[0].Models[0];
  return c;
}

std::string Serialize(const Config& c) {
  // The environment's key stays out of the file: the file keeps the empty
  // key it had.
  const bool envKey = !c.EnvAPIKey.empty() && c.APIKey == c.EnvAPIKey;
  base::JsonObject o;
  o.Str("api_key", envKey ? std::string() : c.APIKey)
      .Str("base_url", c.BaseURL)
      .Str("model", c.Model)
      .Str("proxy_url", c.ProxyURL)
      .Int("max_words", c.MaxWords)
      .Int("max_chars", c.MaxChars)
      .Int("web_max_words", c.WebMaxWords)
      .Int("web_max_chars", c.WebMaxChars)
      .Int("clipboard_max_words", c.ClipboardMaxWords)
      .Int("clipboard_max_chars", c.ClipboardMaxChars)
      .Float("clipboard_lang_ratio", c.ClipboardLangRatio)
      .Bool("clipboard_monitor", c.ClipboardMonitor)
      .Bool("typed_check", c.TypedCheck)
      .Bool("selection_check", c.SelectionCheck)
      .Int("debounce_ms", c.DebounceMS)
      .Int("select_debounce_ms", c.SelectDebounceMS)
      .Int("bubble_show_ms", c.BubbleShowMS)
      .Int("poll_idle_ms", c.PollIdleMS)
      .Float("min_known_ratio", c.MinKnownRatio)
      .Float("min_lang_ratio", c.MinLangRatio)
      .Bool("disclaimer_accepted", c.DisclaimerAccepted)
      .Str("corvex_email", c.CorvexEmail)
      .Str("corvex_refresh_token", c.CorvexRefreshToken)
      .Str("corvex_device_id", c.CorvexDeviceID);
  return o.Indented("  ");
}

std::string defaultPath() {
  std::string home = internal::HomeDir();
  // Without a home folder the path is relative, so it resolves against the working folder.
  if (home.empty()) return "config.json";
  return internal::JoinPath({home, ".nimbra", "config.json"}, internal::kWindowsPaths);
}

std::string locateExisting() {
  constexpr bool win = internal::kWindowsPaths;
  std::vector<std::string> candidates;
  // The order of candidates sets priority: beside the executable, then the working folder, then
  // the default place.
  if (auto exe = internal::ExecutablePath()) {
    candidates.push_back(internal::JoinPath({internal::DirPath(*exe, win), "config.json"}, win));
  }
  if (auto wd = internal::WorkingDir()) {
    candidates.push_back(internal::JoinPath({*wd, "config.json"}, win));
  }
  candidates.push_back(defaultPath());
  for (const auto& c : candidates) {
    if (internal::StatOK(c)) return c;
  }
  return "";
}

// Prefers the path Load stored; before Load it searches without storing anything.
std::string Path() {
  std::string p = ConfigPath();
  if (!p.empty()) return p;
  p = locateExisting();
  if (!p.empty()) return p;
  return defaultPath();
}

LoadResult Load() {
  auto cfg = std::make_shared<Config>(Default());

  std::string path = locateExisting();
  if (path.empty()) path = defaultPath();
  {
    std::lock_guard<std::mutex> lock(gPathMu);
    // Stored before the read, so the first-run Save below and every later save write to this same
    // path.
    gConfigPath = path;
  }

  std::string text;
  bool notExist = false;
  if (base::Error err = internal::ReadWholeFile(path, &text, &notExist)) {
    // Any read error other than a missing file fails the load instead of overwriting the file with
    // defaults.
    if (!notExist) return {nullptr, err};
    // First run: store the defaults. The environment's API key is not
    // consulted on this run.
    if (base::Error saveErr = Save(*cfg)) return {nullptr, saveErr};
    return {cfg, nullptr};
  }

  // A decode error drops the partly written record; no record is returned.
  if (base::Error err = internal::Decode(text, *cfg)) return {nullptr, err};

  // Zero values mean "not set": put the defaults in their place.
  const Config d = Default();
  Config& c = *cfg;
  if (c.BaseURL.empty()) c.BaseURL = d.BaseURL;
  if (c.Model.empty()) c.Model = d.Model;
  // A stored 0 can't survive a load: for example max_words 0 comes back as the default 40. The
  // boolean members keep their file values.
  for (auto field :
       {&Config::MaxWords, &Config::MaxChars, &Config::WebMaxWords, &Config::WebMaxChars,
        &Config::ClipboardMaxWords, &Config::ClipboardMaxChars, &Config::DebounceMS,
        &Config::SelectDebounceMS, &Config::BubbleShowMS, &Config::PollIdleMS}) {
    if (c.*field == 0) c.*field = d.*field;
  }
  for (auto field : {&Config::ClipboardLangRatio, &Config::MinKnownRatio, &Config::MinLangRatio}) {
    if (c.*field == 0) c.*field = d.*field;
  }

  // An API key from the environment lives in memory only: no save writes it.
  if (c.APIKey.empty()) {
    c.APIKey = internal::GetEnv("DEEPSEEK_API_KEY");
    c.EnvAPIKey = c.APIKey;
  }
  return {cfg, nullptr};
}

base::Error Save(const Config& cfg) {
  std::string path = ConfigPath();
  // Before Load has stored a path, saves go to the default place.
  if (path.empty()) path = defaultPath();

  // Held across the folder creation and the write, so concurrent saves run one at a time; the lock
  // is not recursive, so a caller that holds it would deadlock here.
  std::lock_guard<RecordLock> lock(cfg.mu);
  if (base::Error err = internal::MakeDirs(internal::DirPath(path, internal::kWindowsPaths))) {
    return err;
  }
  return internal::WriteFileAtomic(path, Serialize(cfg));
}

namespace internal {

void ResetPathForTesting() {
  std::lock_guard<std::mutex> lock(gPathMu);
  gConfigPath.clear();
}

void SetWriteFaultForTesting(std::int64_t failAfterBytes) {
  gWriteFault = failAfterBytes;
}

std::int64_t WriteFaultForTesting() {
  return gWriteFault.load();
}

}  // namespace internal
}  // namespace config
