/*
 * Tests the configuration store's load-and-save cycle against real files in a temporary tree. The
 * ConfigFiles fixture gives each test a clean start: it points the home variable at a fresh
 * folder, moves the process into another folder, clears the API key variable, removes any file
 * beside the executable and resets the path Load remembers. The tests check the written JSON
 * against golden files, the decoding rules and their error texts, which of three places Load picks
 * and where Save then writes, and that a save replaces the file whole. No stray files may be left
 * behind, even when a save fails or several threads save at once.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "config/config.h"
#include "config/config_internal.h"
#include "support/env.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using internal::JoinPath;
using internal::kWindowsPaths;

// ---- Helpers ----

using testsupport::kHomeVar;
using testsupport::P;
using testsupport::S;
using testsupport::ScopedEnv;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first and truncates any old content. ASSERT_TRUE here returns
// only from this helper, so a failed write does not stop the calling test by itself.
void WriteBytes(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  ASSERT_TRUE(out.good()) << S(p);
}

// Test data lives in the source tree. Under Wine a Unix path is reached
// through the Z: drive, which maps the Unix root.
fs::path TestData(const char* name) {
  std::string dir = NIMBRA_CONFIG_TESTDATA;
#ifdef _WIN32
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return P(dir) / name;
}

// The folder of the running test program, the first place Load checks. A missing executable path
// is reported but still gives a path (the folder of ""), so the fixture can go on.
fs::path ExeDir() {
  auto exe = internal::ExecutablePath();
  EXPECT_TRUE(exe.has_value());
  return P(internal::DirPath(exe.value_or(""), kWindowsPaths));
}

// Names are sorted so comparisons do not depend on directory order. The tests use this to prove a
// save leaves no temporary or backup file next to the config file.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(S(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Every test gets a fresh temporary folder with a home folder and a working
// folder in it, the home variable pointing at the first and the process
// working in the second; nothing beside the executable; Load's path forgotten.
// All of it is restored afterwards.
class ConfigFiles : public ::testing::Test {
 protected:
  // Two random numbers name the folder, so runs started together do not share a tree. The home
  // folder's name mixes Chinese characters, a space and ü, so every test also exercises non-ASCII
  // paths. The API key variable is cleared so a key set in the developer's shell never reaches a
  // test. The file beside the executable is removed because every test shares that folder.
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() /
            P("nimbra-config-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    home_ = root_ / P("home 用户 ü");
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    savedCwd_ = fs::current_path();
    fs::current_path(work_);
    home_env_.emplace(kHomeVar, S(home_));
    key_env_.emplace("DEEPSEEK_API_KEY", std::nullopt);
    exeFile_ = ExeDir() / "config.json";
    fs::remove_all(exeFile_);
    internal::ResetPathForTesting();
    // -1 turns the write fault off, in case an earlier test left one set.
    internal::SetWriteFaultForTesting(-1);
  }

  // Undoes SetUp in reverse order. The process leaves the working folder before the tree is
  // removed, and the error_code form keeps a failed removal from throwing in teardown.
  void TearDown() override {
    internal::SetWriteFaultForTesting(-1);
    internal::ResetPathForTesting();
    fs::remove_all(exeFile_);
    key_env_.reset();
    home_env_.reset();
    fs::current_path(savedCwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Where a first run creates the file, and the last place Load searches.
  fs::path HomeFile() const { return home_ / ".nimbra" / "config.json"; }
  fs::path WorkFile() const { return work_ / "config.json"; }

  // Loads, expecting success.
  std::shared_ptr<Config> MustLoad() {
    LoadResult r = Load();
    EXPECT_EQ(r.err, nullptr) << base::ErrorText(r.err);
    EXPECT_NE(r.value, nullptr);
    // The expectations above already report a failure; the default record keeps the calling test
    // from dereferencing null.
    return r.value ? r.value : std::make_shared<Config>(Default());
  }

  // root_ is the temporary tree, exeFile_ the candidate beside the executable, savedCwd_ the
  // working folder to restore.
  fs::path root_, home_, work_, exeFile_, savedCwd_;
  // Optional so that SetUp can set them after building the paths, and TearDown can restore them in
  // a chosen order before the folders are removed.
  std::optional<ScopedEnv> home_env_, key_env_;
};

// ---- The file format ----

TEST(Format, GoldenFiles) {
  // The default record must serialize byte for byte as the golden file, which is also what a first
  // run writes.
  EXPECT_EQ(Serialize(Default()), ReadBytes(TestData("default.json")));

  // Each field gets a hard case for the writer: quotes and a backslash, characters such as < and
  // &, U+2028 and U+2029, control bytes, both int64 ends, 0.1 + 0.2 with its long decimal, very
  // small and very large floats, and an invalid UTF-8 byte.
  Config c = Default();
  c.APIKey = "sk-\"q\"\\x";
  c.BaseURL = "http://127.0.0.1:8080/v1?a=<b>&c";
  c.Model = "模型\u2028x\u2029";
  c.ProxyURL = "http://u:p@proxy:3128\n\t\x01";
  c.MaxWords = -1;
  c.MaxChars = INT64_MAX;
  c.WebMaxWords = INT64_MIN;
  c.WebMaxChars = 0;
  c.ClipboardMaxWords = 1;
  c.ClipboardLangRatio = 0.1 + 0.2;
  c.ClipboardMonitor = true;
  c.TypedCheck = false;
  c.SelectionCheck = false;
  c.MinKnownRatio = 1e-7;
  c.MinLangRatio = 1e21;
  c.DisclaimerAccepted = true;
  c.CorvexEmail =
      "a\xff"
      "b@example.com";
  c.CorvexRefreshToken = "tok/+=";
  c.CorvexDeviceID = "550e8400-e29b-41d4-a716-446655440000";
  EXPECT_EQ(Serialize(c), ReadBytes(TestData("escaped.json")));

  // What is written reads back as the same record (the invalid byte excepted,
  // which is stored as U+FFFD).
  Config back = Default();
  // Decode fills an existing record and returns null on success; starting from Default means any
  // field it leaves alone still compares equal.
  ASSERT_EQ(internal::Decode(Serialize(c), back), nullptr);
  // The expected record takes the replacement character in place of the invalid byte, since that
  // is what the reader produces.
  c.CorvexEmail = "a\uFFFDb@example.com";
  EXPECT_EQ(Serialize(back), Serialize(c));
}

// ---- Reading ----

struct LoadCase {
  // When want is null, Load must fail; otherwise want turns a default record into the expected
  // one.
  const char* name;
  std::string text;
  // How the loaded record differs from the defaults; null = the load fails.
  std::function<void(Config&)> want;
};

// The loaded record must equal the defaults.
const auto kSame = [](Config&) {};

TEST_F(ConfigFiles, LoadRules) {
  // Key matching ignores letter case, Unicode folding included (Kelvin sign to k, long s to s),
  // and the later of two members matching one field wins. null, empty strings and zeros keep the
  // defaults, while negatives are kept. A switch under a folded key alone is ignored, but it
  // counts once the exact key appears, even as null. Types are strict, a raw NUL anywhere fails
  // the load, and ranges are checked only in members that name a field.
  const LoadCase cases[] = {
      {"top-level null", "null", kSame},
      {"empty object", "{}", kSame},
      {"white space around", " \r\n\t{} \n", kSame},
      {"keys in another letter case",
       R"({"MAX_WORDS": 12, "Base_URL": "https://x.example/v1", "mODEL": "m"})",
       [](Config& c) {
         c.MaxWords = 12;
         c.BaseURL = "https://x.example/v1";
         c.Model = "m";
       }},
      {"later member wins (exact then folded)", R"({"max_words": 5, "MAX_WORDS": 7})",
       [](Config& c) { c.MaxWords = 7; }},
      {"later member wins (folded then exact)", R"({"MAX_WORDS": 7, "max_words": 5, "x": 1})",
       [](Config& c) { c.MaxWords = 5; }},
      {"duplicate key", R"({"model": "a", "model": "b"})", [](Config& c) { c.Model = "b"; }},
      {"Kelvin sign and long s fold to k and s",
       R"({"api_\u212aey": "k1", "max_char\u017f": 9, "escaped_\u006bey": 1})",
       [](Config& c) {
         c.APIKey = "k1";
         c.MaxChars = 9;
       }},
      {"null keeps the default",
       R"({"max_words": null, "api_key": null, "typed_check": null, "min_known_ratio": null,
           "base_url": null})",
       kSame},
      {"unknown members of any shape are ignored",
       R"({"unknown": [1, {"max_words": 2}], "nested": {"max_words": 3.5}, "f": 40.0,
           "s": "x", "max_words": 4})",
       [](Config& c) { c.MaxWords = 4; }},
      {"zero values take the defaults",
       R"({"base_url": "", "model": "", "max_words": 0, "max_chars": 0, "web_max_words": 0,
           "web_max_chars": 0, "clipboard_max_words": 0, "clipboard_max_chars": 0,
           "debounce_ms": 0, "select_debounce_ms": 0, "bubble_show_ms": 0, "poll_idle_ms": 0,
           "clipboard_lang_ratio": 0, "min_known_ratio": 0.0, "min_lang_ratio": -0.0})",
       kSame},
      {"negative values stay", R"({"max_words": -1, "debounce_ms": -300, "min_known_ratio": -0.5})",
       [](Config& c) {
         c.MaxWords = -1;
         c.DebounceMS = -300;
         c.MinKnownRatio = -0.5;
       }},
      {"never filled in",
       R"({"api_key": "", "proxy_url": "", "disclaimer_accepted": false, "corvex_email": ""})",
       kSame},
      {"another provider without a model gets nimbra",
       R"({"base_url": "https://api.deepseek.com/v1"})",
       [](Config& c) { c.BaseURL = "https://api.deepseek.com/v1"; }},
      {"switches set explicitly",
       R"({"typed_check": false, "selection_check": false, "clipboard_monitor": true})",
       [](Config& c) {
         c.TypedCheck = false;
         c.SelectionCheck = false;
         c.ClipboardMonitor = true;
       }},
      {"switch keys in another case do not count as present",
       R"({"Typed_Check": false, "SELECTION_CHECK": false, "Clipboard_Monitor": true})", kSame},
      {"an exact null key counts as present", R"({"Typed_Check": false, "typed_check": null})",
       [](Config& c) { c.TypedCheck = false; }},
      {"floats", R"({"clipboard_lang_ratio": 1, "min_known_ratio": 0.45, "min_lang_ratio": 7e-1})",
       [](Config& c) {
         c.ClipboardLangRatio = 1;
         c.MinKnownRatio = 0.45;
         c.MinLangRatio = 0.7;
       }},
      {"int limits", R"({"max_words": 9223372036854775807, "max_chars": -9223372036854775808})",
       [](Config& c) {
         c.MaxWords = INT64_MAX;
         c.MaxChars = INT64_MIN;
       }},
      {"strings with escapes and invalid UTF-8",
       "{\"proxy_url\": \"http://h/?a=1\\u0026b=\\\"2\\\"\", \"api_key\": \"a\xff"
       "b\"}",
       [](Config& c) {
         c.ProxyURL = "http://h/?a=1&b=\"2\"";
         c.APIKey = "a\uFFFDb";
       }},
      {"surrogate escapes outside a pair read as U+FFFD",
       R"({"api_key": "a\ud800b\uDC00c\ud800\ud800\ud83d\ude00\\ud800", "model": "\udbff",
           "proxy_url": "\uD83D\uDE00"})",
       [](Config& c) {
         c.APIKey = "a\uFFFDb\uFFFDc\uFFFD\uFFFD\U0001F600\\ud800";
         c.Model = "\uFFFD";
         c.ProxyURL = "\U0001F600";
       }},

      {"empty text", "", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{}", nullptr},
      {"text after the object", "{} x", nullptr},
      {"second object", "{}{}", nullptr},
      {"two nulls", "null null", nullptr},
      {"unterminated object", R"({"max_words": 1)", nullptr},
      {"trailing comma", R"({"max_words": 1,})", nullptr},
      {"top-level array", "[]", nullptr},
      {"top-level string", R"("{}")", nullptr},
      {"top-level number", "42", nullptr},
      {"top-level false", "false", nullptr},
      {"int with a fraction", R"({"max_words": 40.0})", nullptr},
      {"int with an exponent", R"({"max_words": 1e2})", nullptr},
      {"int as a string", R"({"max_words": "40"})", nullptr},
      {"int as a switch", R"({"max_words": true})", nullptr},
      {"int above the range", R"({"max_words": 9223372036854775808})", nullptr},
      {"int below the range", R"({"max_words": -9223372036854775809})", nullptr},
      {"int far above the range", R"({"max_words": 123456789012345678901234567890})", nullptr},
      {"int under a folded key", R"({"Max_Words": 4.5})", nullptr},
      {"float out of range", R"({"min_known_ratio": 1e400})", nullptr},
      {"float as a string", R"({"min_known_ratio": "0.3"})", nullptr},
      {"switch as a string", R"({"typed_check": "false"})", nullptr},
      {"switch as a number", R"({"typed_check": 0})", nullptr},
      {"string as a number", R"({"api_key": 5})", nullptr},
      {"string as an object", R"({"base_url": {}})", nullptr},
      {"string as an array", R"({"model": ["a"]})", nullptr},
      {"type error before a syntax error", R"({"max_words": "1", )", nullptr},
      // A raw NUL is never JSON: the parser must not take it for the end.
      {"NUL after the object", std::string("{}\0", 3), nullptr},
      {"NUL then more text", std::string("{\"model\":\"m\"}\0garbage", 21), nullptr},
      {"NUL between members", std::string("{\"model\":\"m\",\0\"api_key\":\"k\"}", 28), nullptr},
      // Only a member that names a field is range-checked.
      {"huge numbers in other members",
       R"({"model": "m", "unknown": 1e400, "more": [-1E999, {"max_words": 1e400}]})",
       [](Config& c) { c.Model = "m"; }},
      {"huge number as an int", R"({"max_words": 1e400})", nullptr},
      {"huge number as a string", R"({"model": -1e400})", nullptr},
  };
  // Path() is compared as a string, so Load must store the home path in the same form that S
  // gives.
  const std::string file = S(HomeFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no remembered path, so Load searches again and finds the home file,
    // the only one present.
    internal::ResetPathForTesting();
    WriteBytes(HomeFile(), c.text);
    LoadResult r = Load();
    EXPECT_EQ(Path(), file);  // set whatever the outcome
    if (!c.want) {
      EXPECT_NE(r.err, nullptr);
      EXPECT_EQ(r.value, nullptr);
      continue;
    }
    ASSERT_EQ(r.err, nullptr) << base::ErrorText(r.err);
    ASSERT_NE(r.value, nullptr);
    Config want = Default();
    c.want(want);
    // Compared through Serialize, so any differing written field shows up in one string
    // comparison.
    EXPECT_EQ(Serialize(*r.value), Serialize(want));
    // Loading never writes an existing file.
    EXPECT_EQ(ReadBytes(HomeFile()), c.text);
  }
}

// A file that does not load is logged at start-up: the error names the
// place and the reason, never the text (the API key is read from it).
TEST_F(ConfigFiles, ErrorsNameTheProblemNotTheText) {
  // part is a fragment the error must contain. Each text also carries something that must not
  // leak: "SECRET" inside a key, or digits starting 3141 in a value.
  struct Case {
    std::string text;
    std::string part;
  };
  const Case cases[] = {
      {R"({"max_words": 40.0})", "field max_words"},
      {R"({"MAX_WORDS": "40"})", "max_words"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {std::string("{}\0", 3), "U+0000"},
      {R"({"max_words": 1e400})", "field max_words"},
      {"{\"api_key\": \"sk-SECRET-" + std::string(1 << 20, 'a'),
       "json: syntax error at byte " + std::to_string(24 + (1 << 20)) + " (line 1"},
      // A raw line feed pasted into the key.
      {"{\n  \"api_key\": \"sk-SECRET-0123\n\"\n}", "json: syntax error at byte 31 (line 2, column 29)"},
      {"{\"max_words\": 31415" + std::string(5000, '9') + "}", "field max_words"},
      {R"({"api_key": 31415926535})", "field api_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    internal::ResetPathForTesting();
    WriteBytes(HomeFile(), c.text);
    LoadResult r = Load();
    const std::string text = base::ErrorText(r.err);
    EXPECT_NE(text.find(c.part), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("3141"), std::string::npos) << text.substr(0, 300);
    // The bound holds even for the 1 MB key. Its text ends after 23 + 2^20 bytes, so the error
    // points at byte 24 + 2^20, one past the end, without quoting any of it.
    EXPECT_LT(text.size(), 200u) << text.substr(0, 300);
  }
}

// The exact texts: the kind of error and its place in the file, the byte
// counted from 1 in the file as written, the line and the column in bytes;
// type errors name the field by its own key.
TEST_F(ConfigFiles, ErrorTextsGiveKindAndPlace) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"line feed in a string", "{\n  \"api_key\": \"sk-SECRET-0123\n\"\n}",
       "json: syntax error at byte 31 (line 2, column 29)"},
      {"number out of range before a minus sign",
       "{\n  \"model\": \"m\",\n  \"max_words\": 27182818284590452e999-\n}",
       "json: number out of range at byte 54 (line 3, column 36)"},
      {"text ends after a line feed", "{\n  \"model\": \"m\",\n  \"max_words\": 40,\n",
       "json: syntax error at byte 38 (line 4, column 1)"},
      {"raw NUL at the start of a line", std::string("{\n  \"model\": \"m\",\n\0  \"max_words\": 1\n}", 37),
       "json: invalid character U+0000 (NUL) at byte 19 (line 3, column 1)"},
      {"invalid UTF-8 counts as written", "{\n  \"model\": \"\xff\xfe\",\n  \"max_words\": \xff tru\n}",
       "json: syntax error at byte 35 (line 3, column 16)"},
      {"carriage returns are bytes of their line", "{\r\n  \"max_words\": 1,\r\n  x\r\n}",
       "json: syntax error at byte 25 (line 3, column 3)"},
      {"empty file", "", "json: syntax error at byte 1 (line 1, column 1)"},
      {"key in another letter case", "{\n  \"MAX_WORDS\": \"40\"\n}",
       "json: cannot unmarshal string into field max_words of type int"},
      {"key with a Kelvin sign", "{\"api_\xE2\x84\xAA" "ey\": 5}",
       "json: cannot unmarshal number into field api_key of type string"},
      {"top-level array", "[1]", "json: cannot unmarshal array into the configuration object"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "json: invalid character U+FEFF (byte-order mark) at the start of the text"},
  };
  // Only the error's text is checked; the loaded value is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetPathForTesting();
    WriteBytes(HomeFile(), c.text);
    EXPECT_EQ(base::ErrorText(Load().err), c.want);
  }
}

// ---- The environment's API key ----

TEST_F(ConfigFiles, ApiKeyFromEnvironmentStaysInMemory) {
  // fileKey goes into the file's api_key, env is the variable (nullopt leaves it unset), and want
  // is the key the loaded record must hold.
  struct Case {
    const char* fileKey;
    std::optional<std::string> env;
    const char* want;
  };
  // The variable is used only when the file's key is empty. A key in the file wins, and an empty
  // or unset variable leaves the key empty.
  const Case cases[] = {
      {"", "sk-env", "sk-env"},
      {"sk-file", "sk-env", "sk-file"},
      {"", "", ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    internal::ResetPathForTesting();
    ScopedEnv env("DEEPSEEK_API_KEY", c.env);
    const std::string text = std::string(R"({"api_key": ")") + c.fileKey + "\"}";
    WriteBytes(HomeFile(), text);
    auto cfg = MustLoad();
    EXPECT_EQ(cfg->APIKey, c.want);
    // A load that takes its key from the variable must not rewrite the file.
    EXPECT_EQ(ReadBytes(HomeFile()), text);
  }

  // No later save writes the environment's key: the file keeps its empty
  // key while the record serves the requests with the variable's. A key set
  // in its place is saved.
  internal::ResetPathForTesting();
  ScopedEnv env("DEEPSEEK_API_KEY", "sk-env-0123456789");
  WriteBytes(HomeFile(), "{}");
  auto cfg = MustLoad();
  // Changes another field, so the save has something to write besides the key.
  cfg->CorvexDeviceID = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(Save(*cfg), nullptr);
  EXPECT_EQ(cfg->APIKey, "sk-env-0123456789");
  const std::string saved = ReadBytes(HomeFile());
  // Matching the trailing comma too shows that an empty value was stored, not merely some api_key
  // member.
  EXPECT_NE(saved.find(R"("api_key": "",)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("corvex_device_id": "0123456789abcdef0123456789abcdef")"), std::string::npos);
  EXPECT_EQ(saved.find("sk-env"), std::string::npos) << saved;
  cfg->APIKey = "sk-typed-0123456789";
  ASSERT_EQ(Save(*cfg), nullptr);
  EXPECT_NE(ReadBytes(HomeFile()).find(R"("api_key": "sk-typed-0123456789",)"), std::string::npos);
}

// ---- Where the file is ----

TEST_F(ConfigFiles, FirstRunCreatesDefaultsUnderHome) {
  ScopedEnv env("DEEPSEEK_API_KEY", "sk-env");  // not consulted on the first run
  // No candidate file exists yet, so locateExisting returns an empty string and Load creates the
  // file. The key must stay empty even though the variable is set.
  EXPECT_EQ(locateExisting(), "");
  auto cfg = MustLoad();
  EXPECT_EQ(Serialize(*cfg), Serialize(Default()));
  EXPECT_EQ(cfg->APIKey, "");
  EXPECT_EQ(Path(), S(HomeFile()));
  // The first-run file equals the golden default, and the folder holds nothing else, so no
  // temporary file was left behind.
  EXPECT_EQ(ReadBytes(HomeFile()), ReadBytes(TestData("default.json")));
  EXPECT_EQ(FolderEntries(HomeFile().parent_path()), std::vector<std::string>{"config.json"});
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(S(HomeFile()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file holds secrets
#endif
}

// Each arrangement makes the first-run save fail. Load must then fail too rather than hand back
// defaults it could not store, and it still remembers the home path.
TEST_F(ConfigFiles, FirstRunSaveFailureFailsLoad) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"the folder cannot be made", [&] { WriteBytes(home_ / ".nimbra", "a file"); }},
      {"the write fails", [] { internal::SetWriteFaultForTesting(10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetPathForTesting();
    c.arrange();
    LoadResult r = Load();
    EXPECT_NE(r.err, nullptr);
    EXPECT_EQ(r.value, nullptr);
    EXPECT_FALSE(fs::exists(HomeFile()));
    EXPECT_EQ(P(Path()), HomeFile());
    // The fault and the blocking file are cleared inside the loop, so the next case starts clean.
    internal::SetWriteFaultForTesting(-1);
    fs::remove_all(home_ / ".nimbra");
  }
}

// Load searches beside the executable, then the working folder, then home. Each step removes the
// file just found so the next place wins, and max_words tells which file was read.
TEST_F(ConfigFiles, CandidatePlacesInOrder) {
  WriteBytes(exeFile_, R"({"max_words": 1})");
  WriteBytes(WorkFile(), R"({"max_words": 2})");
  WriteBytes(HomeFile(), R"({"max_words": 3})");
  const std::string homeBefore = ReadBytes(HomeFile());
  const std::string workBefore = ReadBytes(WorkFile());

  struct Step {
    fs::path expect;
    std::int64_t maxWords;
  };
  const Step steps[] = {{exeFile_, 1}, {WorkFile(), 2}, {HomeFile(), 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(S(s.expect));
    internal::ResetPathForTesting();
    EXPECT_EQ(P(locateExisting()), s.expect);
    auto cfg = MustLoad();
    EXPECT_EQ(cfg->MaxWords, s.maxWords);
    EXPECT_EQ(P(Path()), s.expect);
    fs::remove(s.expect);
  }
  EXPECT_EQ(locateExisting(), "");
}

TEST_F(ConfigFiles, SavesGoBackToTheFoundFile) {
  // The file beside the executable is found first. The save below drops its unknown "stale"
  // member, and the home file is never touched.
  WriteBytes(exeFile_, R"({"max_words": 1, "stale": true})");
  WriteBytes(HomeFile(), R"({"max_words": 3})");
  auto cfg = MustLoad();
  // A file appearing in an earlier-checked place later does not move the saves.
  WriteBytes(WorkFile(), "{}");
  {
    // The field is changed while holding the record's lock mu, as the concurrent test does.
    std::lock_guard<RecordLock> lock(cfg->mu);
    cfg->CorvexEmail = "me@example.com";
  }
  ASSERT_EQ(Save(*cfg), nullptr);
  EXPECT_EQ(ReadBytes(exeFile_), Serialize(*cfg));  // the unknown member is gone
  EXPECT_EQ(ReadBytes(HomeFile()), R"({"max_words": 3})");
  EXPECT_EQ(ReadBytes(WorkFile()), "{}");
  EXPECT_EQ(P(Path()), exeFile_);
}

// Without a Load, Path() searches and reports the working-folder file. Save, though, writes to the
// default place under home and leaves the found file alone.
TEST_F(ConfigFiles, WithoutLoadPathSearchesButSaveUsesDefaultPlace) {
  WriteBytes(WorkFile(), "{}");
  EXPECT_EQ(P(Path()), WorkFile());
  ASSERT_EQ(Save(Default()), nullptr);
  EXPECT_EQ(ReadBytes(HomeFile()), Serialize(Default()));
  EXPECT_EQ(ReadBytes(WorkFile()), "{}");
}

// An unset and an empty home variable both fall back to the relative name "config.json", resolved
// in the working folder. No folder may appear under the fixture's home.
TEST_F(ConfigFiles, NoHomeFolderUsesWorkingFolder) {
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(home ? "empty" : "unset");
    internal::ResetPathForTesting();
    fs::remove(WorkFile());
    ScopedEnv env(kHomeVar, home);
    EXPECT_EQ(defaultPath(), "config.json");
    auto cfg = MustLoad();
    EXPECT_EQ(Path(), "config.json");
    EXPECT_EQ(ReadBytes(WorkFile()), Serialize(Default()));
    EXPECT_FALSE(fs::exists(home_ / ".nimbra"));
  }
}

// A folder named config.json in the working folder is found before the home file, so Load picks it
// and fails rather than falling through to home.
TEST_F(ConfigFiles, FolderNamedConfigJsonIsChosenAndFails) {
  fs::create_directories(WorkFile());
  WriteBytes(HomeFile(), "{}");
  LoadResult r = Load();
  EXPECT_NE(r.err, nullptr);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(P(Path()), WorkFile());

  // A save there fails too, and leaves the folder and nothing else behind.
  EXPECT_NE(Save(Default()), nullptr);
  EXPECT_TRUE(fs::is_directory(WorkFile()));
  // Only the folder remains, so the failed save left no temporary file.
  EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFiles, UnwritablePlaceLoadsButSavesFail) {
  // Each case makes the place read-only and returns why that cannot hold on
  // this system ("" when it holds); undo gives write access back.
  struct Case {
    const char* name;
    std::function<std::string()> makeReadOnly;
    std::function<void()> undo;
  };
  // Whether this process can still write through the permission bits (root).
  [[maybe_unused]] const auto writes = [](const fs::path& p, std::ios::openmode mode) {
    std::ofstream out(p, mode);
    return out.is_open();
  };
  const Case cases[] = {
      {"read-only folder",
       [&]() -> std::string {
#ifdef _WIN32
         return "only an access list makes a folder read-only on Windows, and Wine does not "
                "enforce access lists";
#else
         fs::permissions(work_,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         const fs::path probe = work_ / "probe";
         // If the probe cannot be created, the folder really is read-only and the case runs.
         // Otherwise the probe is removed and the case is skipped with the reason.
         if (!writes(probe, std::ios::out)) return "";
         fs::remove(probe);
         return "this user writes through permission bits (root)";
#endif
       },
       [&] { fs::permissions(work_, fs::perms::owner_write, fs::perm_options::add); }},
      {"read-only file",
       [&]() -> std::string {
#ifdef _WIN32
         // The read-only attribute is what marks the file; Wine reports it
         // but does not enforce it, so no probe.
         EXPECT_TRUE(SetFileAttributesW(WorkFile().wstring().c_str(), FILE_ATTRIBUTE_READONLY));
         return "";
#else
         fs::permissions(WorkFile(), fs::perms::owner_read | fs::perms::group_read);
         // Opening for append probes writing without truncating the file the case will load.
         if (!writes(WorkFile(), std::ios::app)) return "";
         return "this user writes through permission bits (root)";
#endif
       },
       [&] {
#ifdef _WIN32
         SetFileAttributesW(WorkFile().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
         fs::permissions(WorkFile(), fs::perms::owner_read | fs::perms::owner_write);
#endif
       }},
  };
  const std::string text = R"({"max_words": 7})";
  std::string notChecked;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetPathForTesting();
    WriteBytes(WorkFile(), text);
    const std::string skip = c.makeReadOnly();
    // Undo's destructor gives write access back at the end of every iteration, on continue as
    // well, so TearDown can remove the tree. It holds a reference to the case's function, which
    // outlives it.
    struct Undo {
      const std::function<void()>& f;
      ~Undo() { f(); }
    } undo{c.undo};
    // A skip is recorded rather than returned, so the other case still runs; all the reasons are
    // reported together at the end.
    if (!skip.empty()) {
      notChecked += std::string(c.name) + ": " + skip + "; ";
      continue;
    }

    auto cfg = MustLoad();
    EXPECT_EQ(cfg->MaxWords, 7);
    EXPECT_EQ(P(Path()), WorkFile());
    {
      std::lock_guard<RecordLock> lock(cfg->mu);
      cfg->Model = "m2";
    }
    // Saves twice: the second failure must behave like the first, keeping the record in memory,
    // the file's old bytes, and no leftover file.
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(Save(*cfg), nullptr);
      EXPECT_EQ(cfg->Model, "m2");
      EXPECT_EQ(ReadBytes(WorkFile()), text);
      EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"config.json"});
    }
  }
  if (!notChecked.empty()) GTEST_SKIP() << "not checked here: " << notChecked;
}

// ---- Writing ----

TEST_F(ConfigFiles, ProxyWithAmpersandRoundTrips) {
  // The unknown "extra" member must be dropped by the save.
  WriteBytes(HomeFile(), R"({"proxy_url": "http://h:8080/?a=1&b=<2>", "extra": 1})");
  auto cfg = MustLoad();
  EXPECT_EQ(cfg->ProxyURL, "http://h:8080/?a=1&b=<2>");
  ASSERT_EQ(Save(*cfg), nullptr);
  const std::string saved = ReadBytes(HomeFile());
  EXPECT_NE(saved.find(R"("proxy_url": "http://h:8080/?a=1\u0026b=\u003c2\u003e",)"),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("extra"), std::string::npos);
  // The file ends right after the closing brace, with no trailing newline.
  EXPECT_EQ(saved.back(), '}');

  // Forgets the path, so the next load reads the saved file afresh.
  internal::ResetPathForTesting();
  EXPECT_EQ(MustLoad()->ProxyURL, "http://h:8080/?a=1&b=<2>");
}

TEST_F(ConfigFiles, FailedSaveLeavesPreviousFile) {
  // Starts from the first-run file, whose key is empty.
  auto cfg = MustLoad();
  const std::string before = ReadBytes(HomeFile());
  cfg->APIKey = "sk-new";
  const auto size = static_cast<std::int64_t>(Serialize(*cfg).size());
  // The fault value runs from 0 to the serialized size less one. For each, the save must fail, the
  // old bytes must stay, no other file may remain, and a fresh load must still see the empty key.
  for (std::int64_t failAfter : {std::int64_t{0}, std::int64_t{1}, size / 2, size - 1}) {
    SCOPED_TRACE(failAfter);
    internal::SetWriteFaultForTesting(failAfter);
    EXPECT_NE(Save(*cfg), nullptr);
    EXPECT_EQ(ReadBytes(HomeFile()), before);
    EXPECT_EQ(FolderEntries(HomeFile().parent_path()), std::vector<std::string>{"config.json"});
    internal::ResetPathForTesting();
    EXPECT_EQ(MustLoad()->APIKey, "");
  }
  // With the fault off, the same record saves and the file matches it byte for byte.
  internal::SetWriteFaultForTesting(-1);
  ASSERT_EQ(Save(*cfg), nullptr);
  EXPECT_EQ(ReadBytes(HomeFile()), Serialize(*cfg));
}

TEST_F(ConfigFiles, SaveMakesFilePrivate) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits do not exist on Windows";
#else
  // Starts from a world-readable file, to show that a save narrows an existing file's bits to 0600
  // and not only a new file's.
  WriteBytes(HomeFile(), "{}");
  ASSERT_EQ(::chmod(S(HomeFile()).c_str(), 0644), 0);
  auto cfg = MustLoad();
  ASSERT_EQ(Save(*cfg), nullptr);
  struct stat st;
  ASSERT_EQ(::stat(S(HomeFile()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(ConfigFiles, SaveKeepsSymbolicLink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need extra privileges on Windows and are not followed there";
#else
  // The real file lives outside the config folder, so a save that replaced the link with a plain
  // file would be visible.
  const fs::path real = root_ / "dotfiles" / "nimbra.json";
  WriteBytes(real, "{}");
  fs::create_directories(HomeFile().parent_path());
  fs::create_symlink(real, HomeFile());
  auto cfg = MustLoad();
  cfg->Model = "m2";
  ASSERT_EQ(Save(*cfg), nullptr);
  // The link stays a link, and the new content lands in its target with nothing left beside the
  // target.
  EXPECT_TRUE(fs::is_symlink(HomeFile()));
  EXPECT_EQ(ReadBytes(real), Serialize(*cfg));
  EXPECT_EQ(FolderEntries(real.parent_path()), std::vector<std::string>{"nimbra.json"});
#endif
}

// Four writers each save 25 times while the main thread reads the file in a loop.
TEST_F(ConfigFiles, ConcurrentSavesKeepFileWhole) {
  auto cfg = MustLoad();
  const std::string path = Path();
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::atomic<int> writersLeft{kThreads};
  std::atomic<int> failures{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        {
          // Both fields change together, so every saved file holds a pair.
          std::lock_guard<RecordLock> lock(cfg->mu);
          // The 2000-byte tail makes each file long, so a reader meeting a partly written file
          // would see a token that does not match its device ID.
          cfg->CorvexRefreshToken = "token-" + tag + std::string(2000, 'x');
          cfg->CorvexDeviceID = "device-" + tag;
        }
        // Every save must succeed, even while other threads save and the reader holds the file
        // open.
        if (Save(*cfg) != nullptr) failures++;
      }
      writersLeft--;
    });
  }
  // A reader sees, at every moment, a complete file.
  int reads = 0;
  // Reads at least once, so the check runs even if every writer finished before the loop began.
  while (writersLeft.load() > 0 || reads == 0) {
    std::string text;
    bool notExist = false;
    // The file must exist and read whole at every moment; a replace that briefly removed it would
    // fail here.
    base::Error err = internal::ReadWholeFile(path, &text, &notExist);
    ASSERT_EQ(err, nullptr) << base::ErrorText(err);
    Config seen = Default();
    ASSERT_EQ(internal::Decode(text, seen), nullptr) << text;
    const std::string token = seen.CorvexRefreshToken;
    const std::string device = seen.CorvexDeviceID;
    // An empty device ID is the first-run default. Otherwise "device-" is 7 bytes, so substr(7) is
    // the tag the token must carry.
    if (!device.empty()) {
      EXPECT_EQ(token, "token-" + device.substr(7) + std::string(2000, 'x'));
    }
    ++reads;
    // Pause like a real reader would: Windows cannot replace a file while it
    // is open, and a reader that never lets go would only test the retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // After the joins the file holds the record's final state, and no temporary file remains.
  EXPECT_EQ(ReadBytes(P(path)), Serialize(*cfg));
  EXPECT_EQ(FolderEntries(P(path).parent_path()), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace config
