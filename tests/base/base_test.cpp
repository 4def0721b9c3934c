#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/queue.h"
#include "base/utf8.h"

using namespace std::chrono_literals;

namespace base {
namespace {

TEST(Error, IdentityThroughWrapping) {
  const Error fixed = NewError("llm: 余额不足");
  const Error same_text = NewError("llm: 余额不足");
  Error wrapped = Wrap("request failed: %w", fixed);
  Error twice = Wrap("outer (%w)", wrapped);
  EXPECT_EQ(ErrorText(twice), "outer (request failed: llm: 余额不足)");
  EXPECT_TRUE(Is(twice, fixed));
  EXPECT_FALSE(Is(twice, same_text));  // equal text is not the same error
  EXPECT_FALSE(Is(nullptr, fixed));
  EXPECT_EQ(ErrorText(Wrap("no verb", fixed)), "no verb");
  EXPECT_EQ(ErrorText(nullptr), "");
}

TEST(Error, SecretsAreMasked) {
  const struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string want;
  } cases[] = {
      {"Incorrect API key provided: sk-abcdef123456.", {"sk-abcdef123456"},
       "Incorrect API key provided: sk-….", },
      {"a=tok-12345678 b=tok-12345678", {"tok-12345678"}, "a=tok… b=tok…"},
      // Shorter than 8 bytes, or empty: ordinary words stay.
      {"pass1234 pass123", {"pass123", ""}, "pass1234 pass123"},
      // A secret that holds another is masked whole.
      {"rt-0123456789abcdef", {"0123456789", "rt-0123456789abcdef"}, "rt-…"},
      // The mask keeps whole UTF-8 characters.
      {"密码是秘密口令", {"秘密口令"}, "密码是秘…"},
      {"x", {"abcdefgh"}, "x"},
      // Overlapping occurrences of two secrets are masked as one run, so no
      // part of either shows through.
      {"tok=AAAAAAAABBBBCCCCCCCC", {"AAAAAAAABBBBCCCC", "BBBBCCCCCCCC"}, "tok=AAA…"},
      {"tok=AAAAAAAABBBBCCCCCCCC", {"AAAAAAAABBBB", "BBBBCCCCCCCC"}, "tok=AAA…"},
      {"xAAAAAAAAAAAAy", {"AAAAAAAAAA"}, "xAAA…y"},  // overlapping occurrences of one secret
      {"AAAAAAAABBBBBBBB", {"AAAAAAAA", "BBBBBBBB"}, "AAA…BBB…"},  // side by side: two runs
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.want) << c.text;

  const Error fixed = NewError("llm: 登录失败(AUTH_001): wrong password hunter22");
  EXPECT_EQ(MaskError(fixed, {"unrelated-secret"}), fixed) << "nothing to mask: the same error";
  Error masked = MaskError(Wrap("outer: %w", fixed), {"hunter22"});
  EXPECT_EQ(ErrorText(masked), "outer: llm: 登录失败(AUTH_001): wrong password hun…");
  EXPECT_EQ(MaskError(nullptr, {"hunter22"}), nullptr);
  // A fixed error in the chain stays recognisable after masking.
  const Error limited = NewError("llm: 调用太频繁");
  Error echoed = MaskError(Wrap("%w (retry_after=tok-12345678)", limited), {"tok-12345678"});
  EXPECT_EQ(ErrorText(echoed), "llm: 调用太频繁 (retry_after=tok…)");
  EXPECT_TRUE(Is(echoed, limited));
}

TEST(Error, OutsideTextsAreCutAndKeptOnOneLine) {
  std::string chinese;
  for (int i = 0; i < 500; ++i) chinese += "错";  // 1,500 bytes
  const struct {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"bad request\n2099/01/01 00:00:00 FORGED entry", kErrTextMax,
       "bad request\\n2099/01/01 00:00:00 FORGED entry"},
      {"a\rb\tc\x01" "d\x1f" "\x7f", kErrTextMax, "a\\rb\\tc\\x01d\\x1f\\x7f"},
      // What other readers take for a line break: NEL and the other C1
      // controls, the Unicode line and paragraph separators, and a lone NEL
      // byte (Latin-1). Other characters, U+FFFD itself included, stay.
      {"a\u0085b\u0080\u009fc", kErrTextMax, "a\\u0085b\\u0080\\u009fc"},
      {"Editor\u2028 2099/01/01\u2029x", kErrTextMax, "Editor\\u2028 2099/01/01\\u2029x"},
      {"a\x85" "b\xff", kErrTextMax, "a\\x85b\\xff"},
      {"\u00a0\u00e9\u2027\u202a\ufffd", kErrTextMax, "\u00a0\u00e9\u2027\u202a\ufffd"},
      {"ab\u2028", 7, "ab…"},
      {"short", 5, "short"},
      {"abcdef", 5, "ab…"},
      // An escape is never split: "\n" would pass the room left for "…".
      {"abc\ndef", 7, "abc…"},
      {"错错错", 8, "错…"},
      {"错错错", 9, "错错错"},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.text, c.max), c.want) << c.text;

  // A long Chinese message is cut on a character boundary, ending in "…".
  const std::string cut = OneLine(chinese);
  EXPECT_LE(cut.size(), kErrTextMax);
  EXPECT_GE(cut.size(), kErrTextMax - 5);
  EXPECT_TRUE(ValidUTF8(cut));
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_EQ(cut.substr(0, cut.size() - 3), chinese.substr(0, cut.size() - 3));
  EXPECT_EQ(ClipUTF8(chinese, kErrTextMax), cut);
  EXPECT_EQ(ClipUTF8(chinese, chinese.size()), chinese);
  EXPECT_EQ(OneLine(std::string(500000, 'x')).size(), kErrTextMax);

  // Masking comes before the cut: a secret across the cut leaves no piece.
  const std::string secret = "sk-0123456789abcdef";
  const std::string text = std::string(kErrTextMax - 8, 'x') + secret;
  const std::string outside = OutsideText(text, {secret});
  EXPECT_EQ(outside, std::string(kErrTextMax - 8, 'x') + "sk-…");
  EXPECT_EQ(OutsideText(std::string(5000, 'y')).size(), kErrTextMax);
}

TEST(Log, AnEntryIsAlwaysOneLine) {
  testing::internal::CaptureStderr();
  LogText("bad request\n2099/01/01 00:00:00 FORGED entry\r\n");
  LogText("plain\n");
  const std::string err = testing::internal::GetCapturedStderr();
  const auto nl = err.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = err.substr(0, nl), second = err.substr(nl + 1);
  const std::string want = "bad request\\n2099/01/01 00:00:00 FORGED entry\\r";
  EXPECT_EQ(first.substr(first.size() - std::min(first.size(), want.size())), want) << err;
  EXPECT_EQ(second.substr(second.size() - std::min(second.size(), std::size_t{6})), "plain\n") << err;
  EXPECT_EQ(second.find('\n'), second.size() - 1) << err;
}

TEST(Context, DeadlineCancelAndChildren) {
  auto bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_EQ(bg.Err(), nullptr);

  auto short_ctx = Context::WithTimeout(bg, 30ms);
  auto longer_child = Context::WithTimeout(short_ctx, 10s);  // keeps the parent's earlier deadline
  EXPECT_LE(*longer_child.Deadline(), *short_ctx.Deadline());
  auto t0 = Clock::now();
  EXPECT_TRUE(longer_child.Wait());
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_EQ(longer_child.Err(), ErrDeadlineExceeded);
  EXPECT_EQ(ErrorText(ErrDeadlineExceeded), "context deadline exceeded");

  auto parent = Context::WithCancel(bg);
  auto child = Context::WithTimeout(parent, 1h);
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    parent.Cancel();
  });
  EXPECT_TRUE(child.WaitUntil(Clock::now() + 10s));  // woken by the parent's cancel
  canceller.join();
  EXPECT_EQ(child.Err(), ErrCanceled);
  EXPECT_EQ(ErrorText(ErrCanceled), "context canceled");
  // A child made after the cancel starts done.
  EXPECT_TRUE(Context::WithCancel(parent).Done());
}

TEST(Queue, TrySendNeverBlocksAndSendWaits) {
  Wakeup wake;
  Queue<int> q(2, &wake);
  EXPECT_TRUE(q.TrySend(1));
  EXPECT_TRUE(q.TrySend(2));
  EXPECT_FALSE(q.TrySend(3));  // full
  EXPECT_TRUE(wake.WaitUntil(Clock::now()));  // sends signalled the waiter

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    q.Send(3);  // waits for room
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(q.Recv(), 1);
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(q.Recv(), 2);
  EXPECT_EQ(q.TryRecv(), std::optional<int>(3));
  EXPECT_EQ(q.TryRecv(), std::nullopt);
}

TEST(Wakeup, TimerAndSignalFromAnotherThread) {
  Wakeup wake;
  auto t0 = Clock::now();
  EXPECT_FALSE(wake.WaitUntil(t0 + 20ms));  // nothing signalled: the timer ends the wait
  EXPECT_GE(Clock::now() - t0, 20ms);
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    wake.Signal();
  });
  EXPECT_TRUE(wake.WaitUntil(Clock::now() + 10s));
  t.join();
}

TEST(Ticker, DropsMissedTicks) {
  Ticker tick(100ms);
  auto first = tick.Next();
  EXPECT_FALSE(tick.Consume(first - 1ms));
  EXPECT_TRUE(tick.Consume(first + 350ms));  // late: one tick, not three
  EXPECT_EQ(tick.Next(), first + 450ms);
  tick.Reset(50ms);
  EXPECT_EQ(tick.Next(), first + 400ms);
}

TEST(UTF8, DecodeEachInvalidByteAsOneReplacement) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"a\xC3\xA9", U"aé"},
      {"\xE4\xB8\xAD", U"中"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xE4\xB8", U"\uFFFD\uFFFD"},          // truncated: each byte alone
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80x", U"\uFFFD\uFFFD\uFFFD\uFFFDx"},
      {"\xFF", U"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.in), c.want) << Quote(c.in);
  EXPECT_EQ(RuneCount("\xE4\xB8\xAD\xFF"), 2u);
  EXPECT_FALSE(ValidUTF8("\xE4\xB8"));
  EXPECT_EQ(FromUTF16(ToUTF16("x\U0001F600中")), "x\U0001F600中");
  EXPECT_EQ(ToUTF16("\U0001F600").size(), 2u);
}

TEST(UTF8, WhiteSpaceTrimAndFields) {
  for (char32_t r : {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(r)) << std::hex << static_cast<unsigned>(r);
  }
  for (char32_t r : {0x08, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x41}) {
    EXPECT_FALSE(IsSpace(r)) << std::hex << static_cast<unsigned>(r);
  }
  EXPECT_EQ(TrimSpace("\u3000 hi there\u00A0\n"), "hi there");
  EXPECT_EQ(TrimSpace(" \t "), "");
  auto f = Fields("  one\u2003two\tthree \u3000");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "one");
  EXPECT_EQ(f[1], "two");
  EXPECT_EQ(f[2], "three");
  EXPECT_TRUE(Fields("\u00A0 ").empty());
}

TEST(Format, QuoteLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"中文 ok", "\"中文 ok\""},
      {"nb\u00A0sp", R"("nb\u00a0sp")"},
      {"zw\u200Bsp", R"("zw\u200bsp")"},
      {"bad\xFF", R"("bad\xff")"},
      {"\u2028", R"("\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(Format, ShortestG) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{1.5, "1.5"}, {1, "1"}, {0.8, "0.8"}, {10, "10"}, {0.3, "0.3"}, {100000, "100000"},
               {1e6, "1e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.25, "-2.25"}, {0, "0"},
               {123456.5, "123456.5"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.in), c.want) << c.want;
}

TEST(Format, SprintfVerbs) {
  EXPECT_EQ(Format("%s=%d %v %q %g %%", "k", 42, true, "a\"b", 1500 / 1000.0),
            "k=42 true \"a\\\"b\" 1.5 %");
  EXPECT_EQ(Format("err: %v", NewError("boom")), "err: boom");
  EXPECT_EQ(Format("%d %d", 1), "1 %!d(MISSING)");
  EXPECT_EQ(Format("%v", static_cast<std::size_t>(7)), "7");
}

TEST(Json, EscapesAndFloats) {
  EXPECT_EQ(JsonQuote("a<b>&c"), R"("a\u003cb\u003e\u0026c")");
  EXPECT_EQ(JsonQuote("q\"\\\n\t\x01"), R"("q\"\\\n\t\u0001")");
  EXPECT_EQ(JsonQuote("\u2028\u2029中"), "\"\\u2028\\u2029中\"");
  EXPECT_EQ(JsonQuote("bad\xFF"), R"("bad\ufffd")");
  struct Case {
    double in;
    const char* want;
  } floats[] = {{0.6, "0.6"}, {0.3, "0.3"}, {1, "1"}, {-0.5, "-0.5"}, {1e-7, "1e-7"},
                {1e21, "1e+21"}, {123456789, "123456789"}, {0, "0"}};
  for (const auto& c : floats) EXPECT_EQ(JsonFloat(c.in), c.want);
  JsonObject o;
  o.Str("s", "x&y").Int("i", -3).Float("f", 0.6).Bool("b", false).Raw("a", JsonArray({"1", "2"}));
  EXPECT_EQ(o.Compact(), R"({"s":"x\u0026y","i":-3,"f":0.6,"b":false,"a":[1,2]})");
  EXPECT_EQ(JsonObject().Str("k", "v").Int("n", 1).Indented(), "{\n  \"k\": \"v\",\n  \"n\": 1\n}");
}

TEST(Crypto, Sha256AndRandom) {
  // The standard vectors (empty, one block, the 448-bit message whose
  // padding needs a second block, a million bytes) and messages whose length
  // sits at the edges of the padding: 55 bytes still fit the length into the
  // last block, 56 and 63 need another one, 64 and 120 fill whole blocks.
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const auto& c : cases) {
    auto d = Sha256(c.in);
    EXPECT_EQ(HexLower(d.data(), d.size()), c.want) << "length " << c.in.size();
  }
  std::uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  EXPECT_NE(HexLower(a, 16), HexLower(b, 16));
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(Json, LoneSurrogateEscapesBecomeReplacementChar) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"a":"x\ud800y"})", R"({"a":"x\ufffdy"})"},             // lone high
      {R"({"a":"\udc00"})", R"({"a":"\ufffd"})"},                  // lone low
      {R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},      // a valid pair stays
      {R"({"a":"\ud83d\u0041"})", R"({"a":"\ufffd\u0041"})"},      // high + non-low
      {R"({"a":"\\ud800"})", R"({"a":"\\ud800"})"},                // escaped backslash, not an escape
      {R"({"\ud800":1})", R"({"\ufffd":1})"},                      // member names too
      {R"({"n":"\uD800"})", R"({"n":"\ufffd"})"},                  // upper-case hex
  };
  for (auto& c : cases) {
    std::string s = c.in;
    ReplaceLoneSurrogateEscapes(s);
    EXPECT_EQ(s, c.want) << c.in;
  }
}

}  // namespace
}  // namespace base
