// The headless focused-text layer: the flat functions of ax_platform.h over
// an in-memory model of the foreground application's UI Automation tree,
// following the Win32 layer step by step (the same target search, selection
// reader codes, trace limits and automation-object re-creation), driven by
// tests through ax/headless.h.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ax/headless.h"
#include "ax/rules.h"
#include "ax/trace.h"
#include "base/error.h"
#include "base/format.h"
#include "base/utf8.h"

// An element reference: the model element it names and its reference count.
struct ax_element {
  headless_ax::Id id;
  int refs;
};

namespace headless_ax {
namespace {

struct Node {
  std::int32_t ctype = 0;
  bool ctype_unreadable = false;
  Id parent = kNone;
  bool has_value = false;
  std::u16string value;
  bool read_only = false;
  bool has_text = false;
  std::u16string document;
  std::vector<std::pair<int, int>> ranges;  // the text pattern's selection
  bool selection_unavailable = false;
  bool has_native = false;
  std::string class_name;
  bool answers_em_getsel = true;
  std::uint32_t sel_start = 0, sel_end = 0;  // the EM_GETSEL answer
  bool password = false;
  std::optional<ax::Rect> bounds = ax::Rect{};
};

// The tick count at process start: a machine that has been up for a while.
constexpr std::uint32_t kStartTick = 600000;

struct State {
  std::vector<Node> nodes;  // element i is nodes[i - 1]
  Id focus = kNone;
  bool has_foreground = false;
  std::u16string title;
  std::u16string image;
  double px = 0, py = 0;
  bool pointer_unreadable = false;
  bool uia_unavailable = false, walker_unavailable = false, focus_fails = false,
       alloc_fails = false;
  // The platform layer's process-wide state.
  bool uia = false, walker = false;
  std::uint32_t recreate_tick = 0;
  ax::rules::TickGate trace_gate;
  std::uint32_t tick = kStartTick;
  ax::trace::Clock::time_point clock{std::chrono::hours(1)};
  int creations = 0;
  int value_writes = 0;
  int control_type_queries = 0;
  int live_refs = 0;
  std::vector<std::string> reading_trace, platform_trace;
};

State& S();

void InstallHooks() {
  ax::trace::SetClock([] { return S().clock; });
  ax::trace::SetOutput([](std::string_view line) { S().reading_trace.emplace_back(line); });
}

State& S() {
  static State* state = new State();
  static bool hooked = (InstallHooks(), true);
  (void)hooked;
  return *state;
}

Node* N(Id e) {
  State& s = S();
  if (e <= 0 || static_cast<std::size_t>(e) > s.nodes.size()) return nullptr;
  return &s.nodes[static_cast<std::size_t>(e) - 1];
}

Node* N(ax_element* e) { return e ? N(e->id) : nullptr; }

ax_element* NewRef(Id id) {
  ++S().live_refs;
  return new ax_element{id, 1};
}

void AddRef(ax_element* e) {
  ++e->refs;
  ++S().live_refs;
}

void Release(ax_element* e) {
  if (e == nullptr) return;
  --S().live_refs;
  if (--e->refs == 0) delete e;
}

// UTF-8 conversion as the Win32 layer does it: null for an empty run.
char* Utf8(std::u16string_view units) {
  if (units.empty()) return nullptr;
  return ax::rules::DupString(base::FromUTF16(units));
}

void PlatformTraceLine(const std::string& line) {
  State& s = S();
  if (s.trace_gate.Allow(s.tick)) s.platform_trace.push_back(line + "\n");
}

bool EnsureUia() {
  State& s = S();
  if (s.uia) return true;
  if (s.uia_unavailable) return false;
  s.uia = true;
  s.walker = !s.walker_unavailable;
  ++s.creations;
  return true;
}

class ModelTree : public ax::rules::TargetTree {
 public:
  bool ControlType(ax_element* e, std::int32_t* type) override {
    ++S().control_type_queries;
    Node* n = N(e);
    if (n == nullptr || n->ctype_unreadable) return false;
    *type = n->ctype;
    return true;
  }
  bool HasValuePattern(ax_element* e) override {
    Node* n = N(e);
    return n != nullptr && n->has_value;
  }
  bool HasWalker() override { return S().walker; }
  ax_element* Parent(ax_element* e) override {
    Node* n = N(e);
    if (n == nullptr || n->parent == kNone) return nullptr;
    return NewRef(n->parent);
  }
  void AddRef(ax_element* e) override { headless_ax::AddRef(e); }
  void Release(ax_element* e) override { headless_ax::Release(e); }
  std::int32_t ForegroundIsBrowser() override {
    State& s = S();
    if (!s.has_foreground || s.image.empty()) return 0;
    return ax::rules::IsBrowserImage(s.image) ? 1 : 0;
  }
};

// The EM_GETSEL answer: both positions in one result, -1 beyond 16 bits.
long long EmGetSelResult(const Node& n) {
  if (n.sel_start > 0xFFFF || n.sel_end > 0xFFFF) return -1;
  return static_cast<long long>(n.sel_start | (n.sel_end << 16));
}

char* ReadSelection(const Node& n, std::int32_t* sel_diag) {
  *sel_diag = AX_SEL_NONE;
  if (n.has_text) {
    if (n.selection_unavailable) {
      *sel_diag = AX_SEL_UNAVAILABLE;
      return nullptr;
    }
    if (n.ranges.empty()) {
      *sel_diag = AX_SEL_EMPTY;
      return nullptr;
    }
    std::string out;
    for (auto [a, b] : n.ranges) {
      std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(a, 0)), n.document.size());
      std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(std::max(b, 0)), n.document.size());
      if (to <= from) continue;
      out += base::FromUTF16(std::u16string_view(n.document).substr(from, to - from));
    }
    *sel_diag = out.empty() ? AX_SEL_EMPTY : AX_SEL_TEXT_PATTERN;
    return out.empty() ? nullptr : ax::rules::DupString(out);
  }
  if (!n.has_native) {
    PlatformTraceLine(base::Format(
        "[dbg][win] HWND 回退: NativeWindowHandle hr=0x%s（非原生 Win32 控件）", "00000000"));
    return nullptr;
  }
  int ok = n.answers_em_getsel ? 1 : 0;
  long long result = ok ? EmGetSelResult(n) : 0;
  if (ok == 0 || result == 0) {
    PlatformTraceLine(base::Format("[dbg][win] HWND 回退: class=%s EM_GETSEL ok=%d sr=%d",
                                   base::OneLine(n.class_name, std::string::npos), ok, result));
    return nullptr;
  }
  std::uint32_t start = ok ? n.sel_start : 0, end = ok ? n.sel_end : 0;
  if (start >= end) return nullptr;
  if (!n.has_value) {
    PlatformTraceLine("[dbg][win] HWND 回退: 有选区但无 ValuePattern");
    return nullptr;
  }
  auto units = ax::rules::EditSelection(n.value, start, end);
  if (!units) return nullptr;
  char* sel = Utf8(*units);
  if (sel != nullptr) *sel_diag = AX_SEL_NATIVE_EDIT;
  return sel;
}

// A field in a top-level window of its own.
Id NewField(std::int32_t ctype) { return NewElement(ctype, NewElement(kPane)); }

void CaretToEnd(Node& n) {
  auto len = static_cast<int>(n.has_value ? n.value.size() : n.document.size());
  n.ranges = {{len, len}};
  n.sel_start = n.sel_end = static_cast<std::uint32_t>(len);
}

}  // namespace

void Reset() {
  State& s = S();
  s = State();
  InstallHooks();
}

Id NewElement(std::int32_t control_type, Id parent) {
  State& s = S();
  Node n;
  n.ctype = control_type;
  n.parent = parent;
  s.nodes.push_back(n);
  return static_cast<Id>(s.nodes.size());
}

void SetControlTypeUnreadable(Id e, bool unreadable) {
  if (Node* n = N(e)) n->ctype_unreadable = unreadable;
}

void SetValuePattern(Id e, std::optional<std::string> value, bool read_only) {
  Node* n = N(e);
  if (n == nullptr) return;
  n->has_value = value.has_value();
  n->value = value ? base::ToUTF16(*value) : std::u16string();
  n->read_only = read_only;
}

void SetTextPattern(Id e, std::optional<std::string> document) {
  Node* n = N(e);
  if (n == nullptr) return;
  n->has_text = document.has_value();
  n->document = document ? base::ToUTF16(*document) : std::u16string();
}

void SetSelectionUnavailable(Id e, bool unavailable) {
  if (Node* n = N(e)) n->selection_unavailable = unavailable;
}

void SetNativeWindow(Id e, std::string_view class_name, bool answers_em_getsel) {
  Node* n = N(e);
  if (n == nullptr) return;
  n->has_native = true;
  n->class_name = std::string(class_name);
  n->answers_em_getsel = answers_em_getsel;
}

void SetPassword(Id e, bool password) {
  if (Node* n = N(e)) n->password = password;
}

void SetBounds(Id e, std::optional<ax::Rect> r) {
  if (Node* n = N(e)) n->bounds = r;
}

Id FocusPlainEdit(std::string_view text) {
  Id e = NewField(kEdit);
  SetValuePattern(e, std::string(text));
  SetNativeWindow(e, "Edit");
  CaretToEnd(*N(e));
  Focus(e);
  return e;
}

Id FocusRichDocument(std::string_view text) {
  Id e = NewField(kDocument);
  SetTextPattern(e, std::string(text));
  SetNativeWindow(e, "RICHEDIT50W");
  CaretToEnd(*N(e));
  Focus(e);
  return e;
}

Id FocusPasswordBox(std::string_view text) {
  Id e = FocusPlainEdit(text);
  SetPassword(e);
  return e;
}

void Focus(Id e) { S().focus = N(e) ? e : kNone; }

Id Focused() { return S().focus; }

void Type(std::string_view utf8) {
  Node* n = N(S().focus);
  if (n == nullptr) return;
  std::u16string units = base::ToUTF16(utf8);
  if (n->has_value) n->value += units;
  if (n->has_text) n->document += units;
  CaretToEnd(*n);
}

void Select(int start, int end) {
  Node* n = N(S().focus);
  if (n == nullptr) return;
  n->ranges = {{start, end}};
  n->sel_start = static_cast<std::uint32_t>(start);
  n->sel_end = static_cast<std::uint32_t>(end);
}

void SelectRanges(const std::vector<std::pair<int, int>>& ranges) {
  Node* n = N(S().focus);
  if (n == nullptr) return;
  n->ranges = ranges;
  if (!ranges.empty()) {
    n->sel_start = static_cast<std::uint32_t>(ranges.front().first);
    n->sel_end = static_cast<std::uint32_t>(ranges.front().second);
  }
}

void SetForeground(std::string_view title, std::string_view image_path) {
  State& s = S();
  s.has_foreground = true;
  s.title = base::ToUTF16(title);
  s.image = base::ToUTF16(image_path);
}

void ClearForeground() {
  State& s = S();
  s.has_foreground = false;
  s.title.clear();
  s.image.clear();
}

void SetPointer(double x, double y) {
  S().px = x;
  S().py = y;
}

void SetPointerUnreadable(bool unreadable) { S().pointer_unreadable = unreadable; }

void SetAutomationUnavailable(bool unavailable) { S().uia_unavailable = unavailable; }

void SetWalkerUnavailable(bool unavailable) { S().walker_unavailable = unavailable; }

void SetFocusQueryFails(bool fails) { S().focus_fails = fails; }

void SetAllocationFails(bool fails) { S().alloc_fails = fails; }

void AdvanceTime(std::uint32_t milliseconds) {
  State& s = S();
  s.tick += milliseconds;
  s.clock += std::chrono::milliseconds(milliseconds);
}

std::string ValueOf(Id e) {
  Node* n = N(e);
  return n ? base::FromUTF16(n->value) : std::string();
}

std::string DocumentOf(Id e) {
  Node* n = N(e);
  return n ? base::FromUTF16(n->document) : std::string();
}

std::pair<int, int> SelectionOf(Id e) {
  Node* n = N(e);
  if (n == nullptr) return {0, 0};
  if (n->has_text && !n->ranges.empty()) return n->ranges.front();
  return {static_cast<int>(n->sel_start), static_cast<int>(n->sel_end)};
}

int ValueWrites() { return S().value_writes; }
int ControlTypeQueries() { return S().control_type_queries; }
int AutomationCreations() { return S().creations; }
int LiveReferences() { return S().live_refs; }
const std::vector<std::string>& ReadingTrace() { return S().reading_trace; }
const std::vector<std::string>& PlatformTrace() { return S().platform_trace; }

}  // namespace headless_ax

using headless_ax::N;
using headless_ax::S;

extern "C" {

ax_element* ax_focused_element(void) {
  auto& s = S();
  if (!headless_ax::EnsureUia()) return nullptr;
  if (!s.focus_fails && headless_ax::N(s.focus) != nullptr) return headless_ax::NewRef(s.focus);
  // The focus query failed: re-create the automation object, at most once
  // every 5 s, and ask the new one.
  if (!ax::rules::RecreationDue(s.tick, s.recreate_tick)) return nullptr;
  s.recreate_tick = s.tick;
  s.uia = false;
  s.walker = false;
  if (!headless_ax::EnsureUia()) return nullptr;
  if (!s.focus_fails && headless_ax::N(s.focus) != nullptr) return headless_ax::NewRef(s.focus);
  return nullptr;
}

ax_element* ax_find_target(ax_element* start, int32_t* is_web) {
  if (!headless_ax::EnsureUia()) return nullptr;
  headless_ax::ModelTree tree;
  return ax::rules::FindTarget(tree, start, is_web);
}

int32_t ax_control_type(ax_element* element) {
  ++S().control_type_queries;
  headless_ax::Node* n = N(element);
  if (n == nullptr || n->ctype_unreadable) return 0;
  return n->ctype;
}

ax_light* ax_snapshot_light(ax_element* element, int32_t is_web) {
  if (S().alloc_fails) return nullptr;
  auto* rec = static_cast<ax_light*>(std::calloc(1, sizeof(ax_light)));
  if (rec == nullptr) return nullptr;
  ++S().control_type_queries;
  headless_ax::Node* n = N(element);
  if (n == nullptr || n->ctype_unreadable) {
    rec->ctype = 0;
    rec->role = ax::rules::DupString("Other");
  } else {
    rec->ctype = n->ctype;
    rec->role = ax::rules::DupString(ax::rules::RoleName(n->ctype));
  }
  rec->is_password = n != nullptr && n->password ? 1 : 0;
  rec->is_web = is_web;
  // As on Windows, a password field's content is never read.
  if (n == nullptr || rec->is_password != 0) return rec;
  if (is_web == 0) {
    if (n->has_value) rec->text = headless_ax::Utf8(n->value);
    if (rec->text == nullptr && n->has_text) {
      std::u16string_view doc(n->document);
      rec->text = headless_ax::Utf8(doc.substr(0, ax::rules::kDocumentLimit));
    }
  }
  rec->sel = headless_ax::ReadSelection(*n, &rec->sel_diag);
  return rec;
}

ax_context* ax_snapshot_context(ax_element* element, int32_t is_web) {
  auto& s = S();
  if (s.alloc_fails) return nullptr;
  auto* rec = static_cast<ax_context*>(std::calloc(1, sizeof(ax_context)));
  if (rec == nullptr) return nullptr;
  if (s.has_foreground && !s.title.empty()) {
    std::u16string_view title(s.title);
    rec->app = headless_ax::Utf8(title.substr(0, ax::rules::kTitleUnits));
  }
  if (is_web != 0) {
    if (!s.pointer_unreadable) {
      rec->x = s.px;
      rec->y = s.py;
    }
    rec->w = rec->h = 1.0;
    rec->has_frame = 1;
    return rec;
  }
  headless_ax::Node* n = N(element);
  if (n != nullptr && n->bounds) {
    rec->x = n->bounds->X;
    rec->y = n->bounds->Y;
    rec->w = n->bounds->W;
    rec->h = n->bounds->H;
    rec->has_frame = 1;
  }
  return rec;
}

void ax_release(ax_element* element) { headless_ax::Release(element); }

void ax_mouse_pos(double* x, double* y) {
  auto& s = S();
  *x = s.pointer_unreadable ? 0 : s.px;
  *y = s.pointer_unreadable ? 0 : s.py;
}

char* ax_value(ax_element* element, size_t* length) {
  if (length != nullptr) *length = 0;
  if (!headless_ax::EnsureUia()) return nullptr;
  headless_ax::Node* n = N(element);
  if (n == nullptr || !n->has_value || n->value.empty()) return nullptr;
  // The whole value, NUL characters included, as the Win32 layer converts
  // the value's system string by its length.
  std::string bytes = base::FromUTF16(n->value);
  char* out = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  if (length != nullptr) *length = bytes.size();
  return out;
}

int ax_set_value(ax_element* element, const char* text, size_t length) {
  headless_ax::Node* n = N(element);
  if (n == nullptr || !n->has_value || text == nullptr) return 0;
  if (n->read_only) return 0;
  n->value = base::ToUTF16(std::string_view(text, length));
  if (n->has_text) n->document = n->value;
  // Setting a control's text puts the caret at its start.
  n->ranges = {{0, 0}};
  n->sel_start = n->sel_end = 0;
  ++S().value_writes;
  return 1;
}

int ax_select_text(ax_element* element, const char* text) {
  headless_ax::Node* n = N(element);
  if (n == nullptr || !n->has_text || text == nullptr) return 0;
  std::u16string needle = base::ToUTF16(text);
  if (needle.empty()) return 0;
  std::size_t at = n->document.rfind(needle);
  if (at == std::u16string::npos) return 0;
  int from = static_cast<int>(at), to = static_cast<int>(at + needle.size());
  n->ranges = {{from, to}};
  n->sel_start = static_cast<std::uint32_t>(from);
  n->sel_end = static_cast<std::uint32_t>(to);
  return 1;
}

}  // extern "C"
