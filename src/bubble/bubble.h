// The suggestion bubble: a small dark window that floats beside the text the
// user works on, without taking the focus from it. It shows the corrected
// English line (changed words red, or all of it green) or another text, the
// Chinese line below it, two tabs and a close button along its top, a row
// button beside each text block and Copy and Settings at its bottom, and fades
// out when the core asks. UI thread only.
//
// These operations sit on the flat functions of bubble_platform.h; the linked
// library decides whether they reach Win32 (nimbra_bubble, Windows build) or
// the in-memory stand-in (nimbra_bubble_headless, both builds, driven by tests
// through bubble/headless.h). Clicks on the bubble's buttons reach the core as
// the appkit::EventBubble* bits of the event word (appkit::PollEvents).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ax/ax.h"  // ax::Rect, the anchor: the focused-text reader's screen rectangle
#include "bubble/diff.h"


namespace bubble {

// Tab bits: the mask of ShowOptions::Tabs and the values of ShowOptions::Active.
inline constexpr std::int64_t TabCorrect = 1;
inline constexpr std::int64_t TabAnalyze = 2;

// Bits of the pointer flags word (ConsumeMouseEvents).
inline constexpr int MouseEntered = 1;
inline constexpr int MouseLeft = 2;

struct ShowOptions {
  std::int64_t Tabs = 0;    // mask of visible tabs: TabCorrect, TabAnalyze
  std::int64_t Active = 0;  // the tab drawn as active: TabCorrect or TabAnalyze
  std::string Row0Title;    // the button beside the English block; "" hides it
  std::string Row1Title;    // the button beside the Chinese block; "" hides it
};

// The clock of the fade (StartFadeOut takes its start time from it).
using Clock = std::chrono::steady_clock;

// True while a fade-out runs. The core reads it after each tick to choose the
// next tick period; only the operations below change it.
extern bool Fading;

// Creates the bubble window, its two text labels and its seven buttons,
// hidden. Called once at start-up before any other operation.
void Init();

// Shows en above zh (zh may be "") beside anchor: 8 px above it, or below it
// when there is no room above, kept inside the work area. green draws the
// whole English block green; otherwise words overlapping diffs (UTF-16 units
// of en) are red. Cancels a running fade first, then places the buttons for
// the new size.
void Show(const std::string& en, const std::string& zh, const ax::Rect& anchor,
          const ShowOptions& opts, bool green, const std::vector<Span>& diffs);

// Button placement after a show (Show calls these; exposed for tests).
void layoutTabs(std::int64_t mask);
void layoutButtons();
void layoutRowButtons(const std::string& row0, const std::string& row1);

// Row 1 when row is 1, row 0 for any other value. "" hides the button and
// keeps its old title; any other title is set and the button shown.
void SetRowButtonTitle(std::int64_t row, const std::string& title);

// Stops any fade, restores full opacity and hides the window; clears the
// pointer state.
void Hide();
// Starts the 0.5 s fade-out unless one runs (a running one keeps its start).
void StartFadeOut();
// Advances the fade to now; true when it has ended (the core then calls Hide).
bool FadeStep(Clock::time_point now);
// Stops a fade and restores full opacity.
void CancelFade();
// Records and applies an opacity (0 transparent .. 1 opaque).
void setAlpha(double a);
// Hides the window through the platform layer.
void hideWindow();

// The window exists and is shown (a fading bubble is visible).
bool Visible();
// The pointer is inside the bubble's client area, as its window saw it.
bool MouseInside();
// The pointer flags (MouseEntered, MouseLeft) accumulated since the last
// call, cleared by this call.
int ConsumeMouseEvents();

// Spans as trace lines write them: "[{0 3} {9 4}]", "[]" for none.
std::string SpansText(const std::vector<Span>& spans);

}  // namespace bubble
