// The three triggers: the sentence typed in the focused field, the held
// selection and the copied text. Each judges its text under its own limits,
// tags it English or Chinese and offers a correction request without waiting.
#include "app/app.h"
#include "appkit/appkit.h"
#include "base/utf8.h"

namespace app {

// Cuts by code points, not bytes, so a multi-byte character is never split: a 100-character text
// becomes its first 80 characters plus an ellipsis.
std::string dbgClip(std::string_view text) {
  constexpr std::size_t kMax = 80;
  if (base::RuneCount(text) <= kMax) return std::string(text);
  std::u32string runes = base::DecodeAll(text);
  runes.resize(kMax);
  return base::EncodeAll(runes) + "…";
}

// The empty tag means English; the workers check for "zh" to use the original text as the Chinese
// line.
std::string langTag(std::string_view text, double minLang) {
  return langdet::IsLatin(text, minLang) ? "" : "zh";
}

// The result of TrySend is ignored; the trigger state has already moved on, so the same request is
// not offered again.
void submit(CorrectionQueue& queue, correction c) { (void)queue.TrySend(std::move(c)); }

// Typed text is judged by Check and other text by CheckSelection; only typed text is also checked
// against the seen set.
bool judgeText(const std::string& text, bool typed, const langdet::Limits& limits, seenSet& seen,
               triggerMode mode) {
  langdet::Verdict v = typed ? langdet::Check(text, limits) : langdet::CheckSelection(text, limits);
  if (v != langdet::Accept) return false;
  if (mode != triggerTyped) return true;
  std::string key = langdet::Hash(text);
  // A typed sentence already in the set is rejected, so the same sentence is sent only once.
  if (seen.count(key)) return false;
  seen.insert(key);
  // Once the set passes kSeenMax it is emptied whole, so sentences seen before that point can
  // trigger again.
  if (seen.size() > kSeenMax) seen.clear();
  return true;
}

std::pair<std::string, bool> judge(const ax::LightSnapshot& snap, const langdet::Limits& typed,
                                   seenSet& seen) {
  // Only the sentence taken from the field's text is judged and returned, not the whole text.
  std::string sentence = langdet::ExtractSentence(snap.Text);
  bool ok = judgeText(sentence, true, typed, seen, triggerTyped);
  return {sentence, ok};
}

void poll(Output& out, const ax::LightSnapshot& snap, const pollArgs& args, seenSet& seen,
          CorrectionQueue& queue, triggerState& st) {
  // 1. A control that is not read.
  if (snap.Skip != ax::SkipNone) {
    // The skip reason is printed only when it changes, so a control that stays skipped logs once.
    if (snap.Skip != st.lastSkip) {
      printText(out, "跳过: " + snap.Skip.String());
      st.lastSkip = snap.Skip;
    }
    st.typedPending = false;
    return;
  }
  // Clearing it lets the next skip of the same kind print again.
  st.lastSkip = ax::SkipNone;

  // 2. The selection.
  if (snap.Sel.empty()) {
    // Forgetting the last selection makes the same text, selected again, start a new hold.
    if (!st.lastSel.empty()) {
      st.lastSel.clear();
      st.selPending = false;
    }
  } else if (!args.selectionCheck) {
    // With selection checking off the selection is forgotten, so turning it on treats the current
    // selection as new.
    st.lastSel.clear();
    st.selPending = false;
  } else if (snap.Sel != st.lastSel) {
    st.lastSel = snap.Sel;
    st.selSince = args.now;
    st.selPending = true;
    print(out, "[dbg] 选中捕获: role=%q isWeb=%v bytes=%d selection=%q\n", snap.Role, snap.IsWeb,
          snap.Sel.size(), dbgClip(snap.Sel));
  } else if (st.selPending && args.now - st.selSince >= args.selectHold) {
    // selPending drops before judging, so a held selection is judged only once however long it
    // stays.
    st.selPending = false;
    // Selections in web content use the web limits; others use the selection limits.
    const langdet::Limits& rec = snap.IsWeb ? args.limits->web : args.limits->selection;
    if (!judgeText(snap.Sel, false, rec, seen, triggerSelection)) {
      print(out, "[dbg] 选中判定拒绝: isWeb=%v len=%d\n", snap.IsWeb, snap.Sel.size());
    } else {
      ax::FocusedContext ctx = ax::ReadFocusedContext();
      correction c;
      c.original = snap.Sel;
      c.app = ctx.App;
      c.rect = ctx.Frame;
      c.mode = triggerSelection;
      c.selRange = ctx.Sel;
      c.web = ctx.IsWeb;
      c.lang = langTag(snap.Sel, rec.MinLang);
      print(out, "[dbg] 选中触发: lang=%q app=%q\n", c.lang, c.app);
      submit(queue, std::move(c));
    }
  }

  // 3. The typed text.
  if (!args.typedCheck) {
    // With typed checking off the text is still tracked, so turning it on does not fire on text
    // already there.
    st.lastText = snap.Text;
    st.typedPending = false;
  } else if (snap.Text != st.lastText) {
    st.lastText = snap.Text;
    st.textChanged = args.now;
    st.typedPending = true;
  } else if (st.typedPending && args.now - st.textChanged >= args.debounce) {
    // Fires only after the text has stayed unchanged for the debounce time since its last change.
    st.typedPending = false;
    auto [sentence, ok] = judge(snap, args.limits->typed, seen);
    if (ok) {
      ax::FocusedContext ctx = ax::ReadFocusedContext();
      correction c;
      c.original = sentence;
      c.app = ctx.App;
      c.rect = ctx.Frame;
      c.mode = triggerTyped;
      submit(queue, std::move(c));
    }
  }
}

void pollClipboard(Output& out, int& lastCount, const langdet::Limits& limits,
                   CorrectionQueue& queue) {
  int count = appkit::ClipboardChangeCount();
  // Compares the platform's change counter, so an unchanged clipboard costs no read.
  if (count == lastCount) return;
  // The counter is stored before the text is read, so empty or rejected contents are not looked at
  // again until the next change.
  lastCount = count;
  std::string text(base::TrimSpace(appkit::ClipboardString()));
  if (text.empty()) {
    print(out, "[dbg] 剪贴板变化但读取为空（非文本或自身写入）: count=%d\n", count);
    return;
  }
  if (langdet::CheckSelection(text, limits) != langdet::Accept) {
    print(out, "[dbg] 剪贴板判定拒绝: bytes=%d text=%q\n", text.size(), dbgClip(text));
    return;
  }
  correction c;
  c.lang = langTag(text, limits.MinLang);
  print(out, "[dbg] 剪贴板触发: lang=%q bytes=%d text=%q\n", c.lang, text.size(), dbgClip(text));
  ax::Point p = ax::MousePos();
  c.original = std::move(text);
  c.app = "Clipboard";
  // Copied text has no field, so the request is placed at a one-pixel rectangle at the mouse.
  c.rect = ax::Rect{p.X, p.Y, 1, 1};
  c.mode = triggerClipboard;
  c.clipboard = true;
  submit(queue, std::move(c));
}

}  // namespace app
