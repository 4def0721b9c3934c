#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/hosts.h"

namespace config {
namespace {

TEST(Providers, Catalogue) {
  struct Want {
    const char* name;
    std::string_view baseURL;
    std::vector<std::string> models;
  };
  const Want want[] = {
      {"\xE5\x86\x85\xE7\xBD\xAE LLM\xEF\xBC\x88"
       "Corvex\xEF\xBC\x89",
       kCorvexBaseURL,
       {"nimbra"}},
      {"DeepSeek", kDeepSeekBaseURL, {"deepseek-chat", "deepseek-reasoner", "deepseek-flash"}},
      {"豆包 Ark",
       kArkBaseURL,
       {"doubao-seed-2-0-mini-260428", "doubao-seed-2-1-turbo-260628",
        "doubao-seed-2-1-lite-260915"}},
      {"通义千问", kQwenBaseURL, {"qwen-plus", "qwen-turbo", "qwen-flash"}},
      {"OpenAI", kOpenAIBaseURL, {"gpt-4o-mini", "gpt-4o"}},
      {"Gemini", kGeminiBaseURL, {"gemini-2.5-flash"}},
      {"Moonshot", kMoonshotBaseURL, {"moonshot-v1-8k", "moonshot-v1-32k", "kimi-k2"}},
      {"Groq", kGroqBaseURL, {"llama-3.3-70b-versatile", "llama-3.1-8b-instant"}},
      {"Ollama", kOllamaBaseURL, {"qwen3:8b", "deepseek-r1:7b"}},
  };
  ASSERT_EQ(Providers.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Providers[i].Name, want[i].name);
    EXPECT_EQ(Providers[i].BaseURL, want[i].baseURL);
    EXPECT_EQ(Providers[i].Models, want[i].models);
    EXPECT_NE(Providers[i].BaseURL.back(), '/');
  }
  EXPECT_EQ(kOllamaBaseURL.substr(0, 7), "http://");  // the local server has no TLS
}

TEST(Providers, FindProvider) {
  const std::string deepseek(kDeepSeekBaseURL);
  struct Case {
    std::string url;
    int index;
  };
  const Case cases[] = {
      {deepseek, 1},
      {deepseek + "/", 1},
      {deepseek + "//", 1},
      {std::string(kCorvexBaseURL), 0},
      {std::string(kOllamaBaseURL) + "/", 8},
      {"HTTPS://api.deepseek.com/v1", -1},
      {"https://API.DEEPSEEK.COM/v1", -1},
      {" " + deepseek, -1},
      {deepseek + " ", -1},
      {deepseek + "/ ", -1},
      {"https://api.deepseek.com", -1},
      {"https://api.deepseek.com/v1/chat", -1},
      {"", -1},
      {"/", -1},
      {"///", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto [entry, index, found] = FindProvider(c.url);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(found, c.index >= 0);
    if (c.index >= 0) {
      EXPECT_EQ(entry.Name, Providers[c.index].Name);
      EXPECT_EQ(entry.BaseURL, Providers[c.index].BaseURL);
      EXPECT_EQ(entry.Models, Providers[c.index].Models);
    } else {
      EXPECT_EQ(entry.Name, "");
      EXPECT_EQ(entry.BaseURL, "");
      EXPECT_TRUE(entry.Models.empty());
    }
  }
}

TEST(Providers, IsBuiltin) {
  struct Case {
    std::string baseURL;
    std::string refreshToken;
    bool want;
  };
  const Case cases[] = {
      {std::string(kCorvexBaseURL), "", true},  // the service used anonymously
      {std::string(kCorvexBaseURL) + "/", "rt", true},
      {std::string(kDeepSeekBaseURL), "rt", false},  // a catalogue provider wins over a login
      {std::string(kOllamaBaseURL), "", false},
      // A stored login belongs to the service's address: a custom one is a
      // chat provider all the same.
      {"https://llm.example.com/v1", "rt", false},
      {"https://llm.example.com/v1", "", false},
      {"", "", false},
      {"", "rt", false},
      {"HTTPS://corvex.nimbra.app/v1", "rt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseURL + " / " + c.refreshToken);
    Config cfg = Default();
    cfg.BaseURL = c.baseURL;
    cfg.CorvexRefreshToken = c.refreshToken;
    EXPECT_EQ(IsBuiltin(cfg), c.want);
  }
}

}  // namespace
}  // namespace config
