#include "settings/settings.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "base/format.h"
#include "base/utf8.h"
#include "settings/settings_internal.h"

namespace settings {

namespace {

// The package state (UI thread only).
struct State {
  std::int64_t currentTab = 1;
  std::int64_t lastProviderIndex = -2;
  std::string serviceBaseURL;
  bool loggedIn = false;
  bool qrShown = false;
  bool shown = false;
  std::int64_t balanceCents = 0;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

std::string msToField(std::int64_t ms) { return base::FormatG(static_cast<double>(ms) / 1000.0); }

std::optional<std::int64_t> fieldToMs(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  // A leading plus sign is allowed (std::from_chars takes only a minus).
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  double seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(seconds) || !(seconds > 0)) return std::nullopt;
  // Rounding, not truncation: the field shows ms / 1000 and 1.001 × 1000 is
  // 1000.999… in floating point, so truncating would change values that the
  // user never touched.
  double ms = std::round(seconds * 1000.0);
  // 2^63: the first value that no longer fits a signed 64-bit integer.
  if (!(ms < 9223372036854775808.0)) return std::nullopt;
  // A positive value below half a millisecond would store 0, which means
  // "no display time" and makes every bubble vanish: keep the old value.
  if (ms < 1) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

int customIdx() { return static_cast<int>(config::Providers.size()); }

std::string formatBalance(std::int64_t cents) {
  double yuan = static_cast<double>(cents) / 100.0;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, yuan, std::chars_format::fixed, 2);
  std::string amount = ec == std::errc() ? std::string(buf, end) : std::string("0.00");
  return "余额 " + amount + " 元";
}

std::string PortalURL() {
  std::string base = S().serviceBaseURL;
  if (base.empty()) base = config::Providers[0].BaseURL;
  constexpr std::string_view kV1 = "/v1";
  if (base.size() >= kV1.size() && base.compare(base.size() - kV1.size(), kV1.size(), kV1) == 0) {
    base.resize(base.size() - kV1.size());
  }
  return base + "/portal";
}

// The window's operations; they come to life with the native controls.
void Show(config::Config&) { S().shown = true; }
void Close() { S().shown = false; }
void RecheckFocus() {}
bool IsShown() { return false; }
void Activate() {}
void OnTabChanged(std::int64_t tab) {
  S().currentTab = tab;
  updateVisibility();
}
void updateVisibility() {}
void PollProviderSelection() {}
void OnProviderChanged() { syncProvider(); }
void syncProvider() {}
void rebuildModelPopup(const std::vector<std::string>&, const std::string&) {}
bool IsBuiltinMode() { return false; }
void Apply(config::Config&) {}
LoginFields LoginForm() { return {}; }
void SetLoggedIn(const std::string&, std::int64_t cents) {
  S().loggedIn = true;
  S().balanceCents = cents;
  updateVisibility();
}
void SetLoggedOut() {
  S().loggedIn = false;
  S().balanceCents = 0;
  updateVisibility();
}
bool LoggedIn() { return S().loggedIn; }
void SetHint(const std::string&) {}
void OnQR() { S().qrShown = !S().qrShown; }
void showQRZoom() {}

}  // namespace settings
