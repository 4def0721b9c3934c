#include "ax/ax.h"

#include <cstdlib>
#include <utility>

#include "ax/ax_platform.h"
#include "ax/rules.h"
#include "ax/trace.h"
#include "base/format.h"
#include "base/log.h"

namespace ax {

std::string SkipReason::String() const {
  switch (value_) {
    case 1:
      return "安全字段(密码框)";
    case 2:
      return "应用不暴露辅助功能信息";
    case 3:
      return "非文本输入域";
    default:
      return "";
  }
}

namespace trace {
namespace {
Gate g_gate;
std::function<Clock::time_point()> g_now;
std::function<void(std::string_view)> g_out;
}  // namespace

bool Gate::Allow(Clock::time_point now) {
  if (last_ && now - *last_ < std::chrono::seconds(10)) return false;
  last_ = now;
  return true;
}

void SetClock(std::function<Clock::time_point()> now) {
  g_now = std::move(now);
  g_gate.Reset();
}

void SetOutput(std::function<void(std::string_view)> out) { g_out = std::move(out); }

bool Due() { return g_gate.Allow(g_now ? g_now() : Clock::now()); }

void Emit(const std::string& line) {
  std::string text = line + "\n";
  if (g_out) {
    g_out(text);
  } else {
    base::PrintText(text);
  }
}

void Write(const std::string& line) {
  if (Due()) Emit(line);
}
}  // namespace trace

namespace {

// Owns one element reference of the platform layer.
class ElementRef {
 public:
  explicit ElementRef(ax_element* e) : e_(e) {}
  ~ElementRef() { ax_release(e_); }
  ElementRef(const ElementRef&) = delete;
  ElementRef& operator=(const ElementRef&) = delete;
  ax_element* get() const { return e_; }

 private:
  ax_element* e_;
};

std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

// Owns a NUL-terminated copy handed to the platform layer.
struct PlatformString {
  explicit PlatformString(const std::string& s) : p(rules::DupString(s)) {}
  ~PlatformString() { std::free(p); }
  PlatformString(const PlatformString&) = delete;
  PlatformString& operator=(const PlatformString&) = delete;
  char* p;
};

}  // namespace

LightSnapshot ReadFocusedLight() {
  LightSnapshot snap;
  snap.Skip = SkipNotText;
  ElementRef focused(ax_focused_element());
  if (focused.get() == nullptr) {
    trace::Write("[dbg][win] AX 焦点读取失败（无焦点元素或 UIA 不可用）");
    return snap;
  }
  std::int32_t web = 0;
  ElementRef target(ax_find_target(focused.get(), &web));
  if (target.get() == nullptr) {
    // The focused control's type is asked only for a line that is written:
    // it is a call into the other application, and this runs on every poll
    // while the focus sits on a control that is not a text.
    if (trace::Due()) {
      trace::Emit(base::Format("[dbg][win] AX 目标定位失败: 焦点控件类型=%d（无 Edit/Document 祖先）",
                               ax_control_type(focused.get())));
    }
    return snap;
  }
  ax_light* rec = ax_snapshot_light(target.get(), web);
  if (rec == nullptr) {
    snap.Skip = SkipNoAccessibility;
    return snap;
  }
  if (rec->is_password != 0) {
    ax_light_free(rec);
    snap.Skip = SkipPassword;
    return snap;
  }
  snap.Role = Str(rec->role);
  snap.Text = Str(rec->text);
  snap.Sel = Str(rec->sel);
  snap.IsWeb = web != 0;
  if (snap.Text.empty()) {
    if (web != 0) {
      trace::Write(base::Format("[dbg][win] 网页正文选中为空: role=%s ctype=%d selDiag=%d", snap.Role,
                                rec->ctype, rec->sel_diag));
      snap.Skip = SkipNone;
    } else {
      snap.Skip = SkipNoAccessibility;
    }
    ax_light_free(rec);
    return snap;
  }
  snap.Skip = SkipNone;
  if (snap.Sel.empty()) {
    trace::Write(base::Format(
        "[dbg][win] 选中为空: role=%s ctype=%d isWeb=%v selDiag=%d textLen=%d", snap.Role,
        rec->ctype, snap.IsWeb, rec->sel_diag, snap.Text.size()));
  }
  ax_light_free(rec);
  return snap;
}

FocusedContext ReadFocusedContext() {
  FocusedContext out;
  ElementRef focused(ax_focused_element());
  if (focused.get() == nullptr) return out;
  std::int32_t web = 0;
  ElementRef target(ax_find_target(focused.get(), &web));
  if (target.get() == nullptr) return out;
  ax_context* rec = ax_snapshot_context(target.get(), web);
  if (rec == nullptr) return out;
  out.App = Str(rec->app);
  if (rec->has_frame != 0) out.Frame = Rect{rec->x, rec->y, rec->w, rec->h};
  out.IsWeb = web != 0;
  ax_context_free(rec);
  return out;
}

Point MousePos() {
  double x = 0, y = 0;
  ax_mouse_pos(&x, &y);
  return Point{x, y};
}

ReplaceResult ReplaceFocused(const std::string& old_text, const std::string& new_text,
                             Range /*range: not used on this platform*/) {
  if (old_text.empty() || new_text.empty()) return {};
  ElementRef focused(ax_focused_element());
  if (focused.get() == nullptr) return {};
  std::int32_t web = 0;
  ElementRef target(ax_find_target(focused.get(), &web));
  if (target.get() == nullptr) return {};
  if (web != 0) return {};
  // The value crosses with its byte count, so it is read, searched and
  // written whole, NUL characters included. The selection sees the old text
  // up to its first NUL byte.
  PlatformString old_c(old_text);
  if (old_c.p == nullptr) return {};
  std::size_t length = 0;
  char* raw = ax_value(target.get(), &length);
  std::string value = raw ? std::string(raw, length) : std::string();
  std::free(raw);
  if (!value.empty()) {
    if (auto replaced = rules::ReplaceLast(value, old_text, new_text)) {
      if (ax_set_value(target.get(), replaced->data(), replaced->size()) != 0) return {true, false};
    }
  }
  return {false, ax_select_text(target.get(), old_c.p) != 0};
}

}  // namespace ax
