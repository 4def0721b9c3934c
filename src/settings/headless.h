// Test driver of the settings window: the native objects behind its controls
// (to act on them through appkit's headless driver, or to find them on screen)
// and the package state. Built into the settings library on both targets; the
// operations of settings.h never need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appkit/appkit_platform.h"

namespace headless_settings {

// Forgets the window, its controls and the QR-code window and puts the
// package state back to its start (for tests that also reset the layer).
void Reset();

// The settings window and the QR-code window with its view; null before
// they are created.
appkit_hwnd Window();
appkit_hwnd QRZoomWindow();
appkit_hwnd QRZoomImage();

// A control by its name ("apiKeyField", "providerPopup", "saveButton", ...);
// null before the window exists or for an unknown name.
appkit_hwnd Control(std::string_view name);
// Every control of the window in creation order, with its name; empty before
// the window exists.
std::vector<std::pair<std::string, appkit_hwnd>> Controls();

// The package state.
std::int64_t CurrentTab();
std::int64_t LastProviderIndex();
std::string ServiceBaseURL();
bool QRShown();
bool Shown();
std::optional<std::int64_t> BalanceCents();  // none: not known in this run

}  // namespace headless_settings
