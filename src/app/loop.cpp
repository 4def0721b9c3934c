// The main loop: one multi-way wait on the ticker and the three result
// queues; a tick does all periodic work in a fixed order.
#include "app/app.h"
#include "app/runloop.h"
#include "appkit/appkit.h"
#include "config/hosts.h"
#include "settings/settings.h"

namespace app {

namespace {

constexpr Millis kTickPeriod{100};
constexpr Millis kFadeTickPeriod{50};
constexpr Millis kClipboardLook{500};
constexpr Millis kActivePoll{300};
constexpr auto kIdleAfter = std::chrono::seconds(5);
constexpr auto kAnalysisGiveUp = std::chrono::seconds(15);

// True when at least d has passed since t (always when t is "never").
bool due(const std::optional<Time>& t, Time now, Duration d) { return !t || now - *t >= d; }

enum Source { kTick = 0, kCorrection, kAnalysis, kLogin, kSources };

}  // namespace

viewEnv Core::env() {
  viewEnv e;
  e.out = out_.get();
  e.ref = ref_.get();
  e.clock = clock_;
  e.cfg = cfg_.get();
  e.actions = actIn_.get();
  return e;
}

void Core::finishLoop() {
  ended_ = true;
  // The ticker stops with the loop; the bubble goes last.
  bubble::Hide();
}

void Core::Tick() {
  // 1. Now.
  const Time now = clock_->Now();
  // 2. Window messages; the window and hook procedures run in here.
  (void)pump();
  // 3. Input activity.
  if (appkit::ConsumeInputActivity()) {
    lastActivity_ = now;
    if (bubble::Visible() && !bubble::MouseInside()) bubble::StartFadeOut();
  }
  // 4. Display deadline.
  if (view_.hideAt && now > *view_.hideAt && view_.loadingTab.empty()) {
    view_.hideAt.reset();
    if (!bubble::MouseInside()) bubble::StartFadeOut();
  }
  // 5. Analysis give-up.
  if (!view_.loadingTab.empty() && clock_->Now() - view_.loadingSince > kAnalysisGiveUp) {
    if (!view_.cur.tabState) view_.cur.tabState = std::make_shared<tabStates>();
    (*view_.cur.tabState)[view_.loadingTab] = tabIdle;
    view_.loadingTab.clear();
    view_.hideAt = deadlineAfter(now, cfg_->BubbleShowMS);
  }
  // 6. Clipboard look.
  if (due(lastClipLook_, now, kClipboardLook)) {
    if (cfg_->ClipboardMonitor) {
      pollClipboard(*out_, clipCount_, limits_.clipboard, *corrIn_);
    } else {
      clipCount_ = appkit::ClipboardChangeCount();
    }
    lastClipLook_ = now;
  }
  // 7. Focused-text poll.
  Duration interval = kActivePoll;
  if (!lastActivity_ || clock_->Now() - *lastActivity_ > kIdleAfter) interval = pollIdle_;
  const bool typed = cfg_->TypedCheck;
  const bool selection = cfg_->SelectionCheck;
  if ((typed || selection) && due(lastPoll_, now, interval)) {
    ax::LightSnapshot snap = ax::ReadFocusedLight();
    pollArgs a;
    a.limits = &limits_;
    a.debounce = debounce_;
    a.selectHold = configuredMillis(cfg_->SelectDebounceMS);
    a.typedCheck = typed;
    a.selectionCheck = selection;
    a.now = now;
    poll(*out_, snap, a, seen_, *corrIn_, trig_);
    lastPoll_ = now;
  }
  // 8. Fade.
  if (bubble::FadeStep(now)) bubble::Hide();
  // 9. Pointer.
  int flags = bubble::ConsumeMouseEvents();
  if (flags & bubble::MouseEntered) {
    bubble::CancelFade();
    view_.hideAt.reset();
  }
  if ((flags & bubble::MouseLeft) && view_.loadingTab.empty()) bubble::StartFadeOut();
  // 10. Event word: Exit, tray Settings, User Guide.
  int ev = appkit::PollEvents();
  if (ev & appkit::EventTrayExit) {
    printText(*out_, "状态栏菜单：退出。");
    finishLoop();
    return;
  }
  if (ev & appkit::EventTraySettings) openSettings(*out_, *cfg_);
  if (ev & appkit::EventTrayGuide) appkit::OpenURL(std::string(config::kUserGuideURL));
  // 11. Hot key and the settings window's bits.
  uiEnv ui;
  ui.out = out_.get();
  ui.cfg = cfg_;
  ui.ref = ref_.get();
  ui.build = [cfg = cfg_, out = out_] { return buildCompleter(cfg, out); };
  ui.logins = logins_;
  handleUIEvents(ui, ev);
  // 12. The bubble's bits.
  handleBubbleEvents(env(), ev, view_);
  // 13. The settings window follows its provider list and notices a close.
  settings::PollProviderSelection();
  settings::RecheckFocus();
  // 14. The next tick, one period from now.
  period_ = bubble::Fading ? kFadeTickPeriod : kTickPeriod;
  nextTick_ = clock_->Now() + period_;
}

bool Core::sourceReady(int source) {
  switch (source) {
    case kTick:
      return clock_->Now() >= nextTick_;
    case kCorrection:
      return corrOut_->Len() > 0;
    case kAnalysis:
      return actOut_->Len() > 0;
    case kLogin:
      return logins_->Len() > 0;
    default:
      return false;
  }
}

void Core::handleSource(int source) {
  switch (source) {
    case kTick:
      Tick();
      return;
    case kCorrection:
      if (auto c = corrOut_->TryRecv()) handleCorrectionResult(env(), view_, std::move(*c));
      return;
    case kAnalysis:
      if (auto a = actOut_->TryRecv()) handleActionResult(env(), view_, *a);
      return;
    case kLogin:
      if (auto r = logins_->TryRecv()) {
        applyLoginResult(*out_, *cfg_, [this] { rebuild(); }, *r);
      }
      return;
    default:
      return;
  }
}

bool Core::Step() {
  if (ended_) return false;
  // No source has priority: the search for a ready one starts after the
  // source taken last.
  for (int k = 0; k < kSources; ++k) {
    int s = (rotate_ + k) % kSources;
    if (sourceReady(s)) {
      rotate_ = (s + 1) % kSources;
      handleSource(s);
      return !ended_;
    }
  }
  clock_->Wait(chans_->wakeup, nextTick_);
  return true;
}

int Core::Run() {
  while (Step()) {
  }
  return 0;
}

bool Core::HandleReadyResult() {
  for (int s : {kCorrection, kAnalysis, kLogin}) {
    if (sourceReady(s)) {
      handleSource(s);
      return true;
    }
  }
  return false;
}

bool Core::AwaitResult(std::chrono::milliseconds timeout) {
  const Time until = base::Clock::now() + timeout;
  for (;;) {
    if (HandleReadyResult()) return true;
    if (base::Clock::now() >= until) return false;
    chans_->wakeup.WaitUntil(until);
  }
}

}  // namespace app
