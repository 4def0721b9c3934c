// The settings window: a fixed 460 × 260 form with a basic tab (bubble time,
// selection wait, the three feature switches) and a language-model tab
// (provider list, API key, base URL, model, proxy; for the Corvex service the
// login block with balance, hint line and portal QR code), plus Save and
// Cancel.
//
// The window never calls the core: its buttons, tabs and provider list raise
// event bits through the native UI layer, and the core calls the operations
// below. Portable code on the appkit operations; everything runs on the UI
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"

namespace settings {

// --- The window ---

// Creates the window and its controls at the first call; on every call fills
// the controls from cfg (unsaved edits are lost), centres the window on the
// pointer's monitor and shows it in the foreground. The hint line, the
// password field, the QR state and the tab shown are kept.
void Show(config::Config& cfg);
// Hides the window and the QR-code window and gives the foreground back.
void Close();
// Called once per tick: notices a close by the title bar's close button
// (which only hides the window) and then gives the foreground back, once.
void RecheckFocus();
// The window exists and is visible.
bool IsShown();
// Brings the window to the front with the keyboard focus, without refilling.
void Activate();
// Shows tab 1 (the language-model tab) or, for any other value, the basic tab.
void OnTabChanged(std::int64_t tab);
// Shows exactly the controls that belong to the current tab, provider and
// login/QR state; sets the login and QR button titles in service mode.
void updateVisibility();

// --- Provider choice and Apply ---

// Called once per tick: follows a changed provider selection while the
// window is visible.
void PollProviderSelection();
// The provider list's event bit: follows a changed provider selection.
void OnProviderChanged();
// Follows the provider list when its index differs from the one last
// followed: a catalogue entry sets its base URL (read-only) and models; the
// custom entry keeps the model as free text and frees the base URL field.
void syncProvider();
// Refills the model list with models; selects the first model equal to
// wanted, else shows wanted as free text, else selects the first model.
void rebuildModelPopup(const std::vector<std::string>& models, const std::string& wanted);
// The provider list exists and the Corvex service (index 0) is selected.
bool IsBuiltinMode();
// The provider list's index of "Custom（自定义）": the catalogue's length.
int customIdx();
// Writes the form into cfg (under cfg.mu): the three switches, the two times
// and, by the provider chosen, base URL, API key, proxy and model. Neither
// saves nor closes.
void Apply(config::Config& cfg);

// --- Login block and portal QR code ---

struct LoginFields {
  std::string email;
  std::string password;
};
// The e-mail and password as typed (not trimmed); both empty before the
// window exists.
LoginFields LoginForm();
// Shows the logged-in state: the e-mail, the balance line in place of the
// password row, the login button reading "退出登录". cents is the balance
// the service reported; none when the query failed.
void SetLoggedIn(const std::string& email, std::optional<std::int64_t> cents);
// Shows the logged-out state: the password row (emptied) and "登录".
void SetLoggedOut();
// The window is in its logged-in state (the login button reads "退出登录");
// the core chooses between logging in and logging out by it.
bool LoggedIn();
// Sets the hint line's text (once the window exists).
void SetHint(const std::string& text);
// The service portal's address: the service base URL (or catalogue entry 0's)
// without one final "/v1", followed by "/portal".
std::string PortalURL();
// Switches the portal QR code (the small view and the QR-code window) on or off.
void OnQR();
// Creates or refreshes the QR-code window and shows it.
void showQRZoom();
// "余额 12.34 元" for 1234 cents; "余额 未知" for a balance not known in this
// run, never a made-up number.
std::string formatBalance(std::optional<std::int64_t> cents);

}  // namespace settings
