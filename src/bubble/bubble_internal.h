// The bubble module's state, for the headless layer's driver (reset between
// tests, the injected clock, the button records). UI thread only.
#pragma once

#include <functional>

#include "appkit/appkit_platform.h"
#include "bubble/bubble.h"

namespace bubble::internal {

// Back to the state at process start: not fading, opacity 1, sizes 0,
// active tab Correct, no buttons, the steady clock.
void ResetModule();
// The clock StartFadeOut reads; null restores the steady clock.
void SetClock(std::function<Clock::time_point()> now);
// The last opacity given to the window.
double Opacity();
// The native handle of the button with this id (5001, 5003, 2006, 2007,
// 2003, 2005, 5004); null for another id or before Init.
appkit_hwnd ButtonHandle(int id);
inline constexpr int kButtonIds[7] = {5001, 5003, 2006, 2007, 2003, 2005, 5004};

}  // namespace bubble::internal
