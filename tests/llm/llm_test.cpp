// The language-model clients' parts that need no network: prompts, request
// bodies, answer parsing, the service's error body, request ids, rate-limit
// errors, URL joining and checking.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/error.h"
#include "llm/llm.h"
#include "llm/llm_internal.h"
#include "llm/uuid_check.h"

using namespace std::string_literals;

namespace llm {
namespace {

// Pins both prompts byte for byte. The sizes count UTF-8 bytes, not characters, so any edit to
// either prompt changes a size here, even in whitespace. The analyze prompt must keep its trailing
// space after the last sentence.
TEST(Prompts, ExactBytes) {
  EXPECT_EQ(bothPrompt.size(), 550u);
  EXPECT_EQ(analyzePrompt.size(), 342u);
  EXPECT_TRUE(bothPrompt.starts_with("You are a bilingual writing assistant."));
  EXPECT_TRUE(bothPrompt.ends_with("original Chinese input unchanged>\"}"));
  EXPECT_EQ(std::count(bothPrompt.begin(), bothPrompt.end(), '\n'), 4);
  EXPECT_TRUE(analyzePrompt.starts_with("你是一名英语老师。"));
  EXPECT_TRUE(analyzePrompt.ends_with("。\n\n只输出这三个部分。 "));
  EXPECT_NE(analyzePrompt.find("（简洁）。\n\n重点关注动词"), std::string::npos);
}

TEST(ChatRequestBody, CompactOrderedAndEscaped) {
  EXPECT_EQ(chatRequestBody("deepseek-chat", "sys <a> & \"b\"\nc", "I has <b>&</b>", 768),
            "{\"model\":\"deepseek-chat\",\"messages\":[{\"role\":\"system\",\"content\":"
            "\"sys \\u003ca\\u003e \\u0026 \\\"b\\\"\\nc\"},{\"role\":\"user\",\"content\":"
            "\"I has \\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}],\"temperature\":0.1,"
            "\"stream\":false,\"thinking\":{\"type\":\"disabled\"},\"max_tokens\":768,"
            "\"reasoning_effort\":\"minimal\"}");
  // The prompt's angle brackets travel escaped; no raw < > & in the body.
  std::string body = chatRequestBody("m", bothPrompt, "x", 512);
  // Uses the real prompt, which contains angle brackets, to show that none of the three raw
  // characters survives anywhere in the body.
  EXPECT_EQ(body.find_first_of("<>&"), std::string::npos);
  EXPECT_NE(body.find("\\u003ccorrected English sentence"), std::string::npos);
  // The trailing comma shows max_tokens is followed by another member, so it is not the last one.
  EXPECT_NE(body.find("\"max_tokens\":512,"), std::string::npos);
}

// Table test of parseBothJSON. Each expected err is either the exact ErrorText or a prefix marked
// by a trailing ellipsis, which means the decoder's own message follows that prefix. An empty err
// means success.
TEST(ParseBothJSON, Table) {
  struct Case {
    const char* name;
    std::string answer;
    std::string en, zh;
    std::string err;  // exact error text, or a prefix ending in "…"
  };
  // Going by these cases, the span from the first '{' to the last '}' is decoded. Prose and fences
  // around it are dropped, so "another pair before" fails because the span starts at "{a}". With
  // no '{', or with the last '}' before the first '{', the non-JSON error comes back alone. Names
  // match regardless of case, and the later member wins. Null leaves an earlier value. Members are
  // trimmed, and a lone surrogate escape becomes U+FFFD. An out-of-range number fails only when it
  // lands in a field.
  const Case cases[] = {
      {"plain", R"({"english":"I have a pen.","chinese":"我有一支笔。"})", "I have a pen.",
       "我有一支笔。", ""},
      {"fenced", "```json\n{\"english\": \"Hi.\", \"chinese\": \"你好。\"}\n```", "Hi.", "你好。", ""},
      {"fence without line feed", "```{\"english\":\"Hi.\"}```", "Hi.", "", ""},
      {"fence alone", "```", "", "", "llm: 合并响应非 JSON"},
      {"prose before", "Here you go: {\"english\":\"Hi.\",\"chinese\":\"嗨\"} done", "Hi.", "嗨", ""},
      {"members trimmed", "{\"english\":\"\\u3000 Hi. \\n\",\"chinese\":\" 嗨 \"}", "Hi.", "嗨", ""},
      {"case-insensitive names", R"({"English":"Hi.","CHINESE":"嗨"})", "Hi.", "嗨", ""},
      {"exact name wins when last", R"({"ENGLISH":"a","english":"b"})", "b", "", ""},
      {"other members ignored", R"({"english":"Hi.","note":[1,2],"chinese":null})", "Hi.", "", ""},
      {"missing chinese", R"({"english":"Hi."})", "Hi.", "", ""},
      {"unpaired surrogate escapes", R"({"english":"Hi \ud83d.","chinese":"\udc00\ud83d\u0041"})",
       "Hi \uFFFD.", "\uFFFD\uFFFDA", ""},
      {"surrogate pair and escaped backslash", R"({"english":"Hi \ud83d\ude00 \\ud83d"})",
       "Hi \U0001F600 \\ud83d", "", ""},
      {"no braces", "I have a pen.", "", "", "llm: 合并响应非 JSON"},
      {"spaces only", "   ", "", "", "llm: 合并响应非 JSON"},
      {"braces reversed", "} {", "", "", "llm: 合并响应非 JSON"},
      {"only an opening brace", "{", "", "", "llm: 合并响应非 JSON"},
      {"another pair before", "{a} {\"english\":\"Hi.\"}", "", "", "llm: 合并响应解析失败: …"},
      {"english not a string", R"({"english":5})", "", "", "llm: 合并响应解析失败: …"},
      {"english under a folded name not a string", R"({"EngliSH":5})", "", "",
       "llm: 合并响应解析失败: json: cannot unmarshal number into field english of type string"},
      {"english blank", "{\"english\":\" \\t\",\"chinese\":\"嗨\"}", "", "", "llm: 合并响应缺少英文"},
      {"english missing", R"({"chinese":"嗨"})", "", "", "llm: 合并响应缺少英文"},
      // Repeated names: read in document order, null changes nothing.
      {"repeated name, then null", R"({"english": "a", "english": null})", "a", "", ""},
      {"repeated names in document order", R"({"english":"a","English":"b","english":"c"})", "c", "", ""},
      {"repeated chinese after english", R"({"chinese":"x","english":"a","CHINESE":"y"})", "a", "y", ""},
      // A raw NUL is never JSON, wherever it stands.
      {"NUL after the object", "{\"english\":\"a\"}\0{\"x\":1}"s, "", "", "llm: 合并响应解析失败: …"},
      {"NUL between members", "{\"english\":\"a\",\0\"chinese\":\"b\"}"s, "", "", "llm: 合并响应解析失败: …"},
      {"NUL inside a string", "{\"english\":\"a\0b\"}"s, "", "", "llm: 合并响应解析失败: …"},
      // Numbers beyond a double's range matter only in a field.
      {"huge number in another member", R"({"english":"a","x":1e400,"y":[-1e999,{"z":1E+500}]})", "a", "", ""},
      {"huge number in a field", R"({"x":1e400,"english":-1e400})", "", "", "llm: 合并响应解析失败: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BothResult r = parseBothJSON(c.answer);
    EXPECT_EQ(r.english, c.en);
    EXPECT_EQ(r.chinese, c.zh);
    std::string text = base::ErrorText(r.err);
    // "…" is three UTF-8 bytes, so the prefix is cut by the size of a string built from it, not by
    // one.
    if (c.err.ends_with("…")) {
      std::string prefix = c.err.substr(0, c.err.size() - std::string("…").size());
      EXPECT_TRUE(text.starts_with(prefix)) << text;
      // A prefix with nothing after it would mean the decoder's message was lost.
      EXPECT_GT(text.size(), prefix.size()) << "the decoder's error follows";
      // ASSERT stops the case before r.err is dereferenced on the next line.
      ASSERT_NE(r.err, nullptr);
      // A non-null cause shows the decoder's error is wrapped as an error value, not only pasted
      // in as text.
      EXPECT_NE(r.err->Cause(), nullptr) << "wraps the decoder's error";
    } else {
      EXPECT_EQ(text, c.err);
    }
  }
}

// decodeAPIError never reports failure. A body that does not decode, such as HTML, an empty body,
// a trailing NUL, a numeric code, a string error or a top-level array, yields empty code and
// message. Names match regardless of case. A later null leaves the earlier object, and repeated
// error objects merge field by field.
TEST(DecodeAPIError, Table) {
  struct Case {
    std::string body, code, message;
  };
  const Case cases[] = {
      {R"({"error":{"code":"AUTH_002","message":"令牌过期"}})", "AUTH_002", "令牌过期"},
      {R"({"error":{"code":"TRIAL_001"}})", "TRIAL_001", ""},
      {R"({"Error":{"Code":"X","Message":"m"},"extra":1})", "X", "m"},
      {R"({"error":null})", "", ""},
      {R"({})", "", ""},
      {"<html>bad gateway</html>", "", ""},
      {R"({"error":{"code":"A","message":"m"},"error":null})", "A", "m"},
      {R"({"error":{"code":"A"},"ERROR":{"message":"m"}})", "A", "m"},
      {R"({"error":{"code":"A","message":"m"},"x":-1e400})", "A", "m"},
      {"{\"error\":{\"code\":\"A\"}}\0"s, "", ""},
      {"", "", ""},
      {R"({"error":{"code":7,"message":"m"}})", "", ""},
      {R"({"error":"AUTH_002"})", "", ""},
      {R"([1])", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    apiError e = decodeAPIError(c.body);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
  }
}

// The reader under the clients' answers, on a record with a field of every
// kind: {"s": string, "n": int64, "o": {"m": string}, "a": [{"c": string}]}.
TEST(JsonIn, ReadingRules) {
  // The defaults are sentinels, so a case can tell a field left untouched from one set to empty or
  // zero.
  struct Want {
    std::string s = "-";
    std::int64_t n = -1;
    bool o = false;
    std::string m = "-";
    std::size_t count = 99;
    std::string c0 = "-", c1 = "-";
  };
  struct Case {
    const char* name;
    std::string text;
    Want want;
    bool fails = false;
  };
  // Builds a Want from the sentinels and applies one lambda, so each case lists only what it
  // changes.
  auto with = [](auto set) {
    Want w;
    set(w);
    return w;
  };
  // Notable cases: the fullwidth name is not folded to "s". Repeated "o" objects decode into the
  // same inner record, so "O":{} keeps m. After a shorter later array, c1 still holds "q" because
  // element records are not cleared, while count comes from the last array. A null element counts
  // but writes nothing. Deep nesting inside an unbound member is skipped without error.
  const Case cases[] = {
      {"null", "null", {}},
      {"every field", R"({"s":"x","n":7,"o":{"m":"y"},"a":[{"c":"p"},{"c":"q"}]})", with([](Want& w) {
         w.s = "x", w.n = 7, w.o = true, w.m = "y", w.count = 2, w.c0 = "p", w.c1 = "q";
       })},
      {"folded names, exact wins only when later", R"({"S":"a","s":"b","N":1,"Ｓ":"wide"})",
       with([](Want& w) { w.s = "b", w.n = 1; })},
      {"later member wins, null keeps", R"({"s":"a","s":null,"n":1,"n":2,"n":null})",
       with([](Want& w) { w.s = "a", w.n = 2; })},
      {"repeated objects merge", R"({"o":{"m":"a"},"o":null,"O":{}})", with([](Want& w) { w.o = true, w.m = "a"; })},
      {"a later array gives the count", R"({"a":[{"c":"p"},{"c":"q"}],"a":[{"c":"r"}]})",
       with([](Want& w) { w.count = 1, w.c0 = "r", w.c1 = "q"; })},
      {"null elements take a slot", R"({"a":[null,{"c":"q"}]})", with([](Want& w) { w.count = 2, w.c1 = "q"; })},
      {"other members of any shape", R"({"x":[1,{"s":"no"}],"y":{"n":"no","a":1.5},"z":1e400,"s":"ok"})",
       with([](Want& w) { w.s = "ok"; })},
      {"int64 limits", R"({"n":-9223372036854775808})", with([](Want& w) { w.n = INT64_MIN; })},
      {"deep nesting elsewhere", "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"s\":\"d\"}",
       with([](Want& w) { w.s = "d"; })},

      {"empty text", "", {}, true},
      {"top-level array", "[]", {}, true},
      {"top-level string", R"("x")", {}, true},
      {"text after the object", R"({} {})", {}, true},
      {"NUL after the object", "{}\0"s, {}, true},
      {"NUL then more", "{\"s\":\"m\"}\0garbage"s, {}, true},
      {"NUL inside", "{\"s\":\0\"m\"}"s, {}, true},
      {"NUL before a syntax error", "{\"s\"\0:}"s, {}, true},
      {"string as int", R"({"n":"1"})", {}, true},
      {"fraction as int", R"({"n":1.0})", {}, true},
      {"exponent as int", R"({"n":1e2})", {}, true},
      {"int above the range", R"({"n":9223372036854775808})", {}, true},
      {"huge number as int", R"({"n":1e400})", {}, true},
      {"huge number as string", R"({"s":-1e400})", {}, true},
      {"number as object", R"({"o":1})", {}, true},
      {"object as array", R"({"a":{}})", {}, true},
      {"string element", R"({"a":["c"]})", {}, true},
      {"bool as string", R"({"s":true})", {}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Want got;
    // Records and destinations are rebuilt per case, so no value leaks between cases. Every
    // element past index 1 lands in scratch, whose c goes to spare.
    jsonin::Record inner("inner"), elem0("elem"), elem1("elem"), scratch("elem");
    std::string spare;
    inner.Str("m", &got.m);
    elem0.Str("c", &got.c0);
    elem1.Str("c", &got.c1);
    scratch.Str("c", &spare);
    // Each call binds a member name to a destination and returns the record, which lets the
    // bindings chain. Decode then writes only into bound destinations.
    jsonin::Record top("top");
    top.Str("s", &got.s)
        .Int64("n", &got.n)
        .Object("o", &inner, &got.o)
        .Array("a", [&](std::size_t i) { return i == 0 ? &elem0 : i == 1 ? &elem1 : &scratch; }, &got.count);
    base::Error err = jsonin::Decode(k.text, top);
    if (k.fails) {
      EXPECT_NE(err, nullptr);
      // Failing cases check only that an error came back, so nothing is claimed about fields
      // written before the failure.
      continue;
    }
    ASSERT_EQ(err, nullptr) << base::ErrorText(err);
    EXPECT_EQ(got.s, k.want.s);
    EXPECT_EQ(got.n, k.want.n);
    EXPECT_EQ(got.o, k.want.o);
    EXPECT_EQ(got.m, k.want.m);
    EXPECT_EQ(got.count, k.want.count);
    EXPECT_EQ(got.c0, k.want.c0);
    EXPECT_EQ(got.c1, k.want.c1);
  }
}

// A decoder error is logged by the core on every failure: it names the place
// and the reason but quotes nothing of the input, which may be a token.
TEST(JsonIn, ErrorTextsQuoteNothingOfTheInput) {
  // The secret is over a megabyte, so quoting it would break both the "SECRET" check and the size
  // bound. The digits start with a marker so that an echoed number is caught by the "3141" check.
  const std::string secret = "tok-SECRET-" + std::string(1 << 20, 'a');
  const std::string digits = "31415926" + std::string(2000, '7');
  struct Case {
    const char* name;
    std::string text;
    std::string part;  // what the error still names
  };
  // Byte offsets are 1-based, at the byte that breaks the grammar. In "{\"s\": tok-SECRET}", the
  // 't' at byte 7 could still start true, so the failure is at the 'o', byte 8. A string cut at
  // the end fails one past the last byte: 6 bytes of prefix plus the secret gives secret.size() +
  // 7.
  const Case cases[] = {
      {"string cut at the end", "{\"s\":\"" + secret, "json: syntax error at byte " + std::to_string(secret.size() + 7)},
      {"line feed in a string", "{\"s\":\"tok-SECRET\n\"}", "json: syntax error at byte 17 (line 1, column 17)"},
      {"bad escape after a long string", "{\"s\":\"" + secret + "\\q\"}",
       "json: syntax error at byte " + std::to_string(secret.size() + 8)},
      {"bare word", "{\"s\": tok-SECRET}", "json: syntax error at byte 8 (line 1, column 8)"},
      {"long integer into int", "{\"n\":" + digits + "}", "field n"},
      {"long huge number into int", "{\"n\":" + digits + "e9}", "field n"},
      {"long fraction into string", "{\"s\":0." + digits + "}", "field s"},
      // Type errors name the program's field and record, never the member
      // name as written.
      {"folded member name", "{\"N\":\"tok-SECRET\"}", "json: cannot unmarshal string into field n of type int64"},
      {"top-level array", "[\"tok-SECRET\"]", "json: cannot unmarshal array into a value of type top"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string s;
    std::int64_t n = 0;
    jsonin::Record top("top");
    top.Str("s", &s).Int64("n", &n);
    std::string text = base::ErrorText(jsonin::Decode(k.text, top));
    // Every error must still name the place and stay under 200 bytes, yet contain no piece of the
    // input.
    EXPECT_NE(text.find(k.part), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("3141"), std::string::npos) << text.substr(0, 300);
    EXPECT_LT(text.size(), 200u) << text.substr(0, 300);
  }
  // The same through the answer parser, which wraps the decoder's error.
  BothResult r = parseBothJSON("{\"english\":\"" + secret + "}");
  // The answer parser adds its own prefix in front of the wrapped decoder error. The whole text
  // stays under 250 bytes even though the unterminated string runs past a megabyte.
  EXPECT_TRUE(base::ErrorText(r.err).starts_with("llm: 合并响应解析失败: ")) << base::ErrorText(r.err).substr(0, 300);
  EXPECT_LT(base::ErrorText(r.err).size(), 250u);
}

// An answer with many distinct member names is read whole (the reading
// time is reported by llm_bench).
TEST(JsonIn, ManyMembers) {
  // Builds 80000 distinct extra member names after english. Each value is 0, which binds to no
  // field, so only english is read.
  std::string answer = "{\"english\":\"x\"";
  for (int i = 0; i < 80000; ++i) answer += ",\"k" + std::to_string(i) + "\":0";
  answer += "}";
  BothResult r = parseBothJSON(answer);
  EXPECT_EQ(r.err, nullptr) << base::ErrorText(r.err);
  EXPECT_EQ(r.english, "x");
}

// Each id must pass LooksLikeV4, and a set size of 200 shows no two ids in the run were equal.
TEST(NewRequestID, FreshVersion4Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newRequestID();
    EXPECT_TRUE(LooksLikeV4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// With no Retry-After header, or an empty one, rateLimitErr returns ErrRateLimited itself.
// Otherwise it returns a new error that still matches it under base::Is. An integer value with a
// sign or leading zeros is normalized and given an "s" suffix, so "007" becomes 7s. A date, a
// fraction or digits too long for the range are quoted as written, with no suffix.
TEST(RateLimitErr, RetryAfterForms) {
  struct Case {
    const char* retryAfter;  // nullptr: no header
    std::string text;
    bool itself;
  };
  const Case cases[] = {
      {nullptr, "llm: 调用太频繁", true},
      {"", "llm: 调用太频繁", true},
      {"30", "llm: 调用太频繁 (retry_after=30s)", false},
      {"+30", "llm: 调用太频繁 (retry_after=30s)", false},
      {"-5", "llm: 调用太频繁 (retry_after=-5s)", false},
      {"007", "llm: 调用太频繁 (retry_after=7s)", false},
      {"Wed, 21 Oct 2015 07:28:00 GMT", "llm: 调用太频繁 (retry_after=Wed, 21 Oct 2015 07:28:00 GMT)",
       false},
      {"1.5", "llm: 调用太频繁 (retry_after=1.5)", false},
      {"99999999999999999999", "llm: 调用太频繁 (retry_after=99999999999999999999)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    net::Response resp;
    resp.status = 429;
    // The second Retry-After of 99 never shows in any expected text, so only the first header is
    // read.
    if (c.retryAfter) resp.headers = {{"Retry-After", c.retryAfter}, {"Retry-After", "99"}};
    base::Error err = rateLimitErr(resp);
    EXPECT_EQ(base::ErrorText(err), c.text);
    EXPECT_TRUE(base::Is(err, ErrRateLimited));
    EXPECT_EQ(err == ErrRateLimited, c.itself);
  }
  // A token echoed across the cut is masked before the header is cut short.
  net::Response resp;
  // The cut lands inside the token. The second argument lists strings to mask, and the expected
  // text keeps only "at-" before the ellipsis, so none of the token's digits reach the message.
  resp.headers = {{"Retry-After", std::string(base::kErrTextMax - 6, 'x') + "at-LONG-0123456789"}};
  EXPECT_EQ(base::ErrorText(rateLimitErr(resp, {"at-LONG-0123456789"})),
            "llm: 调用太频繁 (retry_after=" + std::string(base::kErrTextMax - 6, 'x') + "at-…)");
}

// Each fixed error carries its exact text and is still found by base::Is through a %w wrap. No
// other fixed error matches it. A fresh error with the same text does not match either, because
// matching is by identity.
TEST(FixedErrors, TextsAndIdentity) {
  const std::pair<base::Error, std::string> fixed[] = {
      {ErrSuperseded, "llm: 请求已被更新请求替换"},
      {ErrInsufficientBalance, "llm: 余额不足"},
      {ErrRateLimited, "llm: 调用太频繁"},
      {ErrLoginExpired, "llm: 登录已过期"},
      {ErrTrialExhausted, "llm: 试用次数已用完"},
  };
  for (const auto& [err, text] : fixed) {
    EXPECT_EQ(base::ErrorText(err), text);
    base::Error wrapped = base::Wrap("outer: %w", err);
    EXPECT_TRUE(base::Is(wrapped, err));
    for (const auto& [other, otherText] : fixed) {
      if (other != err) {
        EXPECT_FALSE(base::Is(wrapped, other)) << otherText;
      }
    }
    EXPECT_FALSE(base::Is(base::NewError(text), err)) << "identity, not text";
  }
}

// Every trailing slash of the base is dropped before the path is appended. An empty or all-slash
// base leaves only the path.
TEST(JoinURL, TrailingSlashes) {
  for (const char* base : {"https://h/v1", "https://h/v1/", "https://h/v1//", "https://h/v1///"}) {
    EXPECT_EQ(joinURL(base, "/auth/login"), "https://h/v1/auth/login") << base;
  }
  EXPECT_EQ(joinURL("", "/grammar/both"), "/grammar/both");
  EXPECT_EQ(joinURL("///", "/x"), "/x");
}

// An empty base takes the default URL, and trailing slashes are stripped after that choice, so
// "///" ends up empty rather than defaulted. Surrounding spaces are kept in the base, and an empty
// model gives the default model name.
TEST(ChatClient, ConstructionDefaults) {
  struct Case {
    std::string base, wantBase;
  };
  const Case cases[] = {
      {"", "https://api.deepseek.com/v1"},
      {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1"},
      {"https://x.example/v1//", "https://x.example/v1"},
      {"///", ""},  // emptied after the default is considered: not replaced
      {" https://x.example/v1 ", " https://x.example/v1 "},
  };
  for (const Case& c : cases) {
    auto client = New("k", c.base, "", "");
    EXPECT_EQ(client->baseURL(), c.wantBase) << c.base;
    EXPECT_EQ(client->model(), "deepseek-flash");
  }
  // The key and model are stored as given, with no trimming.
  auto client = New(" key ", "", " m ", "");
  EXPECT_EQ(client->apiKey(), " key ");
  EXPECT_EQ(client->model(), " m ");
}

// With an empty key, Both and Analyze each fail at once with the fixed text. The base URL points
// at port 1, so the check must come before any request is made.
TEST(ChatClient, EmptyKeyFailsWithoutUsingTheGate) {
  auto client = New("", "http://127.0.0.1:1/v1", "m", "");
  auto ctx = base::Context::Background();
  BothResult b = client->Both(ctx, "Hello.");
  EXPECT_EQ(base::ErrorText(b.err), "llm: api_key 未配置");
  AnalyzeResult a = client->Analyze(ctx, "Hello.");
  EXPECT_EQ(base::ErrorText(a.err), "llm: api_key 未配置");
  // Unequal pointers show each call builds its own error value instead of returning a shared one.
  EXPECT_NE(a.err, b.err) << "a new error value each time";
}

}  // namespace
}  // namespace llm
