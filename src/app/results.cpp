// What the bubble shows and what its buttons do: correction and analysis
// results, the two tabs, the row buttons, Copy, close and Settings.
#include "app/app.h"
#include "appkit/appkit.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app {

namespace {

const std::string& nameOf(int tab) { return tabNames.at(tab); }

void ensureTables(correction& c) {
  if (!c.tabCache) c.tabCache = std::make_shared<tabTexts>();
  if (!c.tabState) c.tabState = std::make_shared<tabStates>();
}

// Sets en and zh and shows them with the current options.
void showTexts(bubbleView& v, std::string en, std::string zh, bool green = false,
               std::vector<bubble::Span> spans = {}) {
  v.en = std::move(en);
  v.zh = std::move(zh);
  bubble::Show(v.en, v.zh, v.cur.rect, tabOptsFor(v), green, spans);
}

// A time too long for the clock means no deadline: the bubble stays until
// the pointer or a key moves it.
void setDeadline(const viewEnv& env, bubbleView& v) {
  v.hideAt = deadlineAfter(env.clock->Now(), env.cfg->BubbleShowMS);
}

}  // namespace

int tabStateOf(const correction& c, const std::string& name) {
  if (!c.tabState) return tabIdle;
  auto it = c.tabState->find(name);
  return it == c.tabState->end() ? tabIdle : it->second;
}

std::string llmErrText(const base::Error& err) {
  if (base::Is(err, llm::ErrInsufficientBalance)) return "余额不足，请到设置中友情捐献";
  if (base::Is(err, llm::ErrRateLimited)) return "调用太频繁，请稍后重试";
  if (base::Is(err, llm::ErrLoginExpired)) return "登录已过期，请重新登录";
  if (base::Is(err, llm::ErrTrialExhausted)) return "试用次数已用完，请登录后继续使用";
  return "加载失败，请重试";
}

bubble::ShowOptions tabOptsFor(const bubbleView& v) {
  bubble::ShowOptions o;
  o.Tabs = v.cur.lang == "zh" ? bubble::TabCorrect : (bubble::TabCorrect | bubble::TabAnalyze);
  o.Active = v.tab;
  if (!v.cur.err && v.tab == bubble::TabCorrect) {
    const char* title = v.cur.clipboard ? "Copy" : "Apply";
    o.Row0Title = title;
    o.Row1Title = title;
  }
  return o;
}

std::vector<bubble::Span> correctDiffs(const bubbleView& v) {
  if (v.tab != bubble::TabCorrect || v.cur.uncorrected || v.en != v.cur.corrected) return {};
  return bubble::DiffSpans(v.cur.original, v.en);
}

void handleCorrectionResult(const viewEnv& env, bubbleView& v, correction c) {
  Output& out = *env.out;
  if (c.err) {
    out.Log("LLM: " + safeErrText(c.err, knownSecrets(*env.cfg, env.ref)));
    c.tabCache = std::make_shared<tabTexts>();
    c.tabState = std::make_shared<tabStates>();
    v.cur = std::move(c);
    v.tab = bubble::TabCorrect;
    v.loadingTab.clear();
    showTexts(v, llmErrText(v.cur.err), "");
    setDeadline(env, v);
    if (base::Is(v.cur.err, llm::ErrTrialExhausted)) promptLogin(out, *env.cfg);
    return;
  }
  // The window's title and the checked text come from other programs: they
  // are written whole but with everything that breaks a line escaped
  // (base::OneLine), so that neither can start a line of the log. The
  // model's answer is quoted on one line and cut short.
  print(out, "[%s] %s\n  -> %s\n", base::OneLine(c.app, std::string::npos),
        base::OneLine(c.original, std::string::npos), base::OneLine(c.corrected, base::kTraceQuoteMax));
  c.tabCache = std::make_shared<tabTexts>(tabTexts{{nameOf(bubble::TabCorrect), c.corrected}});
  c.tabState = std::make_shared<tabStates>(tabStates{{nameOf(bubble::TabCorrect), tabLoaded}});
  v.cur = std::move(c);
  v.en = v.cur.corrected;
  v.zh = v.cur.chinese;
  v.tab = bubble::TabCorrect;
  v.loadingTab.clear();
  std::vector<bubble::Span> spans = correctDiffs(v);
  print(out, "[correct] original=%q en=%q zh=%q green=%v diffs=%s\n", v.cur.original,
        base::ClipUTF8(v.en, base::kTraceQuoteMax), base::ClipUTF8(v.zh, base::kTraceQuoteMax),
        v.cur.uncorrected, base::ClipUTF8(bubble::SpansText(spans), base::kTraceQuoteMax));
  bubble::Show(v.en, v.zh, v.cur.rect, tabOptsFor(v), v.cur.uncorrected, spans);
  setDeadline(env, v);
}

void handleActionResult(const viewEnv& env, bubbleView& v, const llmAction& a) {
  if (a.src != v.cur.original) return;
  const std::string& name = nameOf(bubble::TabAnalyze);
  ensureTables(v.cur);
  if (a.err) {
    env.out->Log("LLM: " + safeErrText(a.err, knownSecrets(*env.cfg, env.ref)));
    (*v.cur.tabState)[name] = tabIdle;
    if (v.loadingTab == name) {
      v.loadingTab.clear();
      setDeadline(env, v);
    }
    if (bubble::Visible() && v.tab == bubble::TabAnalyze) showTexts(v, llmErrText(a.err), "");
    if (base::Is(a.err, llm::ErrTrialExhausted)) promptLogin(*env.out, *env.cfg);
    return;
  }
  (*v.cur.tabCache)[name] = a.text;
  (*v.cur.tabState)[name] = tabLoaded;
  if (v.loadingTab == name) v.loadingTab.clear();
  if (bubble::Visible() && v.tab == bubble::TabAnalyze) {
    showTexts(v, a.text, "");
    setDeadline(env, v);
  }
}

void switchTab(const viewEnv& env, bubbleView& v, int t) {
  const std::string& name = nameOf(t);
  v.tab = t;
  v.hideAt.reset();
  ensureTables(v.cur);
  if (t == bubble::TabCorrect) {
    v.loadingTab.clear();
    if (v.cur.err) {
      // An error result keeps its message on its Correct tab.
      showTexts(v, llmErrText(v.cur.err), "");
    } else {
      auto it = v.cur.tabCache->find(name);
      v.en = it == v.cur.tabCache->end() ? "" : it->second;
      v.zh = v.cur.chinese;
      std::vector<bubble::Span> spans = correctDiffs(v);
      bubble::Show(v.en, v.zh, v.cur.rect, tabOptsFor(v), v.cur.uncorrected, spans);
    }
    setDeadline(env, v);
    return;
  }
  int state = tabStateOf(v.cur, name);
  // A loading state that no give-up watches any more (the Correct tab was
  // chosen meanwhile) may belong to a request that never answers: ask again.
  if (state == tabLoading && v.loadingTab != name) state = tabIdle;
  switch (state) {
    case tabLoading:
      showTexts(v, "加载中…", "");
      return;
    case tabLoaded:
      showTexts(v, (*v.cur.tabCache)[name], "");
      setDeadline(env, v);
      return;
    default:
      break;
  }
  (*v.cur.tabState)[name] = tabLoading;
  v.loadingTab = name;
  v.loadingSince = env.clock->Now();
  showTexts(v, "加载中…", "");
  llmAction req;
  req.kind = actionAnalyze;
  req.text = v.cur.original;
  req.src = v.cur.original;
  if (!env.actions->TrySend(std::move(req))) {
    (*v.cur.tabState)[name] = tabIdle;
    v.loadingTab.clear();
    showTexts(v, "请求队列繁忙，请重试", "");
  }
}

void applyRow(const viewEnv& env, bubbleView& v, int row) {
  Output& out = *env.out;
  std::string text = row == 0 ? v.en : v.zh;
  if (text.empty() || v.cur.original.empty()) return;
  if (v.cur.clipboard) {
    appkit::CopyToPasteboard(text);
    bubble::SetRowButtonTitle(row, "Copied");
    printText(out, "已复制到剪贴板");
    return;
  }
  if (v.cur.web) {
    appkit::CopyToPasteboard(text);
    printText(out, "网页内容不可写回，当前结果已复制到剪贴板");
    bubble::Hide();
    return;
  }
  ax::ReplaceResult r = ax::ReplaceFocused(v.cur.original, text, v.cur.selRange);
  if (r.Selected) {
    appkit::PasteText(text);
    printText(out, "已通过粘贴应用（AX 写回失败回退）");
  } else if (r.Replaced) {
    printText(out, "已应用");
  } else {
    printText(out, "应用失败：未找到原文（内容可能已变化）");
  }
  bubble::Hide();
}

void handleBubbleEvents(const viewEnv& env, int ev, bubbleView& v) {
  if (ev & appkit::EventBubbleTabCorrect) {
    switchTab(env, v, bubble::TabCorrect);
  } else if (ev & appkit::EventBubbleTabAnalyze) {
    switchTab(env, v, bubble::TabAnalyze);
  } else if (ev & appkit::EventBubbleRow0) {
    applyRow(env, v, 0);
  } else if (ev & appkit::EventBubbleRow1) {
    applyRow(env, v, 1);
  } else if (ev & appkit::EventBubbleCopy) {
    appkit::CopyToPasteboard(v.en);
    printText(*env.out, "已复制到剪贴板");
  } else if (ev & appkit::EventBubbleClose) {
    bubble::Hide();
  } else if (ev & appkit::EventBubbleSettings) {
    openSettings(*env.out, *env.cfg);
  }
}

}  // namespace app
