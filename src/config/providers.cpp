#include <string>
#include <tuple>

#include "config/config.h"
#include "config/config_internal.h"
#include "config/hosts.h"

namespace config {

namespace {

std::vector<Provider> catalogue = {
    {"内置 LLM（Corvex）", std::string(kCorvexBaseURL), {"nimbra"}},
    {"DeepSeek",
     std::string(kDeepSeekBaseURL),
     {"deepseek-chat", "deepseek-reasoner", "deepseek-flash"}},
    {"豆包 Ark",
     std::string(kArkBaseURL),
     {"doubao-seed-2-0-mini-260428", "doubao-seed-2-1-turbo-260628",
      "doubao-seed-2-1-lite-260915"}},
    {"通义千问", std::string(kQwenBaseURL), {"qwen-plus", "qwen-turbo", "qwen-flash"}},
    {"OpenAI", std::string(kOpenAIBaseURL), {"gpt-4o-mini", "gpt-4o"}},
    {"Gemini", std::string(kGeminiBaseURL), {"gemini-2.5-flash"}},
    {"Moonshot", std::string(kMoonshotBaseURL), {"moonshot-v1-8k", "moonshot-v1-32k", "kimi-k2"}},
    {"Groq", std::string(kGroqBaseURL), {"llama-3.3-70b-versatile", "llama-3.1-8b-instant"}},
    {"Ollama", std::string(kOllamaBaseURL), {"qwen3:8b", "deepseek-r1:7b"}},
};

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

const std::vector<Provider>& Providers = catalogue;

std::tuple<Provider, int, bool> FindProvider(const std::string& baseURL) {
  std::string_view key = TrimTrailingSlashes(baseURL);
  for (std::size_t i = 0; i < Providers.size(); ++i) {
    if (TrimTrailingSlashes(Providers[i].BaseURL) == key) {
      return {Providers[i], static_cast<int>(i), true};
    }
  }
  return {Provider{}, -1, false};
}

bool IsBuiltin(const Config& cfg) {
  auto [entry, index, found] = FindProvider(cfg.BaseURL);
  (void)entry;
  return found && index == 0;
}

ReasoningOff ReasoningOffFor(const std::string& baseURL) {
  switch (std::get<1>(FindProvider(baseURL))) {
    case 4:  // OpenAI
    case 7:  // Groq
      return ReasoningOff::NotSent;
    case 5:  // Gemini
    case 8:  // Ollama
      return ReasoningOff::EffortNone;
    default:
      return ReasoningOff::ThinkingDisabled;
  }
}

namespace internal {

void SetServiceBaseURLForTesting(std::string baseURL) { SetProviderBaseURLForTesting(0, std::move(baseURL)); }

void SetProviderBaseURLForTesting(std::size_t index, std::string baseURL) {
  static const std::vector<std::string> builtin = [] {
    std::vector<std::string> urls;
    for (const Provider& p : catalogue) urls.push_back(p.BaseURL);
    return urls;
  }();
  catalogue.at(index).BaseURL = baseURL.empty() ? builtin.at(index) : std::move(baseURL);
}

}  // namespace internal

}  // namespace config
