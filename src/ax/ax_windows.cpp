// The focused-text layer on Windows: UI Automation (COM, single-threaded
// apartment on the UI thread) plus a few plain window queries. Elements
// handed out are IUIAutomationElement references.
#include <windows.h>
#include <oleauto.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ax/ax_platform.h"
#include "ax/rules.h"
#include "ax/uia_client.h"
#include "base/error.h"
#include "base/format.h"

using ax_uia::IUIAutomation;
using ax_uia::IUIAutomationElement;
using ax_uia::IUIAutomationTextPattern;
using ax_uia::IUIAutomationTextRange;
using ax_uia::IUIAutomationTextRangeArray;
using ax_uia::IUIAutomationTreeWalker;
using ax_uia::IUIAutomationValuePattern;

namespace {

// Process-wide state, touched only on the UI thread. The automation object
// and the walker are created at the first read and never destroyed.
IUIAutomation* g_uia = nullptr;
IUIAutomationTreeWalker* g_walker = nullptr;  // null: the focused element alone is examined
DWORD g_recreate_tick = 0;
ax::rules::TickGate g_trace_gate;

IUIAutomationElement* E(ax_element* e) { return reinterpret_cast<IUIAutomationElement*>(e); }
ax_element* A(IUIAutomationElement* e) { return reinterpret_cast<ax_element*>(e); }

// The platform side's trace lines go to standard error, at most one per 10 s.
void TraceLine(const std::string& line) {
  if (!g_trace_gate.Allow(GetTickCount())) return;
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// A UTF-16 run to a NUL-terminated UTF-8 heap string; null for a null
// pointer, a count of 0 or less, or a failed conversion or allocation. The
// whole run is converted, NUL characters included; *length (when given)
// receives the byte count without the terminator.
char* ax_wide_to_utf8(const wchar_t* units, int count, size_t* length = nullptr) {
  if (units == nullptr || count <= 0) return nullptr;
  int n = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  if (WideCharToMultiByte(CP_UTF8, 0, units, count, out, n, nullptr, nullptr) != n) {
    std::free(out);
    return nullptr;
  }
  out[n] = '\0';
  if (length != nullptr) *length = static_cast<size_t>(n);
  return out;
}

// A system string by its length (NUL characters included) to UTF-8; null
// when its length is 0.
char* ax_bstr_to_utf8(BSTR b, size_t* length = nullptr) {
  if (b == nullptr) return nullptr;
  UINT len = SysStringLen(b);
  if (len == 0) return nullptr;
  return ax_wide_to_utf8(b, static_cast<int>(len), length);
}

// length bytes of UTF-8 (NUL characters included) to a counted system string
// the caller frees; an empty text gives an empty string, not null.
BSTR ax_utf8_to_bstr_counted(const char* text, size_t length) {
  if (text == nullptr || length > static_cast<size_t>(INT_MAX)) return nullptr;
  if (length == 0) return SysAllocStringLen(nullptr, 0);
  int count = static_cast<int>(length);
  int n = MultiByteToWideChar(CP_UTF8, 0, text, count, nullptr, 0);
  if (n <= 0) return nullptr;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, count, b, n) != n) {
    SysFreeString(b);
    return nullptr;
  }
  return b;
}

// A NUL-terminated UTF-8 string to a counted system string the caller frees;
// an empty text gives an empty string, not null.
BSTR ax_utf8_to_bstr(const char* text) {
  if (text == nullptr) return nullptr;
  return ax_utf8_to_bstr_counted(text, std::strlen(text));
}

// Creates the automation object and the control-view walker when there is
// none. COM is initialised at every attempt and never uninitialised.
bool ax_ensure_uia() {
  if (g_uia != nullptr) return true;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return false;
  IUIAutomation* uia = nullptr;
  hr = CoCreateInstance(ax_uia::kCLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                        ax_uia::kIID_IUIAutomation, reinterpret_cast<void**>(&uia));
  if (FAILED(hr) || uia == nullptr) return false;
  g_uia = uia;
  IUIAutomationTreeWalker* walker = nullptr;
  if (uia->get_ControlViewWalker(&walker) == S_OK) {
    g_walker = walker;
  } else {
    if (walker != nullptr) walker->Release();
    g_walker = nullptr;
  }
  return true;
}

template <class P>
P* FetchPattern(IUIAutomationElement* e, int id, const GUID& iid, HRESULT* status = nullptr) {
  P* p = nullptr;
  HRESULT hr = e->GetCurrentPatternAs(id, iid, reinterpret_cast<void**>(&p));
  if (status) *status = hr;
  if (FAILED(hr)) {
    if (p != nullptr) p->Release();
    return nullptr;
  }
  return p;
}

IUIAutomationValuePattern* ValuePattern(IUIAutomationElement* e) {
  return FetchPattern<IUIAutomationValuePattern>(e, AX_PATTERN_VALUE,
                                                 ax_uia::kIID_IUIAutomationValuePattern);
}

// The text pattern, only when the fetch answers S_OK.
IUIAutomationTextPattern* TextPattern(IUIAutomationElement* e) {
  HRESULT hr = S_OK;
  auto* p = FetchPattern<IUIAutomationTextPattern>(e, AX_PATTERN_TEXT,
                                                   ax_uia::kIID_IUIAutomationTextPattern, &hr);
  if (hr != S_OK && p != nullptr) {
    p->Release();
    return nullptr;
  }
  return p;
}

// The value pattern's current value, whole; null when there is none or it is
// empty. *length (when given) receives its byte count.
char* ax_value_text(IUIAutomationElement* e, size_t* length = nullptr) {
  IUIAutomationValuePattern* p = ValuePattern(e);
  if (p == nullptr) return nullptr;
  BSTR value = nullptr;
  HRESULT hr = p->get_CurrentValue(&value);
  p->Release();
  char* out = SUCCEEDED(hr) ? ax_bstr_to_utf8(value, length) : nullptr;
  if (value != nullptr) SysFreeString(value);
  return out;
}

// The text pattern's document text, read up to the document limit.
char* DocumentText(IUIAutomationElement* e) {
  IUIAutomationTextPattern* p = TextPattern(e);
  if (p == nullptr) return nullptr;
  char* out = nullptr;
  IUIAutomationTextRange* range = nullptr;
  if (p->get_DocumentRange(&range) == S_OK && range != nullptr) {
    BSTR text = nullptr;
    if (SUCCEEDED(range->GetText(ax::rules::kDocumentLimit, &text))) out = ax_bstr_to_utf8(text);
    if (text != nullptr) SysFreeString(text);
  }
  if (range != nullptr) range->Release();
  p->Release();
  return out;
}

char* ax_read_selection(IUIAutomationElement* e, int32_t* sel_diag) {
  *sel_diag = AX_SEL_NONE;
  if (IUIAutomationTextPattern* p = TextPattern(e)) {
    IUIAutomationTextRangeArray* ranges = nullptr;
    HRESULT hr = p->GetSelection(&ranges);
    if (FAILED(hr) || ranges == nullptr) {
      *sel_diag = AX_SEL_UNAVAILABLE;
      p->Release();
      return nullptr;
    }
    int length = 0;
    if (FAILED(ranges->get_Length(&length))) length = 0;
    if (length <= 0) {
      *sel_diag = AX_SEL_EMPTY;
      ranges->Release();
      p->Release();
      return nullptr;
    }
    char* result = nullptr;
    size_t used = 0;
    for (int i = 0; i < length; ++i) {
      IUIAutomationTextRange* r = nullptr;
      if (FAILED(ranges->GetElement(i, &r)) || r == nullptr) continue;
      BSTR text = nullptr;
      hr = r->GetText(-1, &text);
      r->Release();
      if (FAILED(hr) || text == nullptr) continue;
      char* piece = ax_bstr_to_utf8(text);
      SysFreeString(text);
      if (piece == nullptr) continue;
      size_t n = std::strlen(piece);
      char* grown = static_cast<char*>(std::realloc(result, used + n + 1));
      if (grown == nullptr) {
        std::free(piece);
        break;
      }
      std::memcpy(grown + used, piece, n + 1);
      used += n;
      result = grown;
      std::free(piece);
    }
    ranges->Release();
    p->Release();
    *sel_diag = used > 0 ? AX_SEL_TEXT_PATTERN : AX_SEL_EMPTY;
    if (used == 0) {
      std::free(result);
      return nullptr;
    }
    return result;
  }

  // A control without text pattern: ask its window, if it is a native one.
  ax_uia::UIA_HWND handle = nullptr;
  HRESULT hr = e->get_CurrentNativeWindowHandle(&handle);
  if (hr != S_OK || handle == nullptr) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "[dbg][win] HWND 回退: NativeWindowHandle hr=0x%08lX（非原生 Win32 控件）",
                  static_cast<unsigned long>(hr));
    TraceLine(line);
    return nullptr;
  }
  HWND window = static_cast<HWND>(handle);
  DWORD start = 0, end = 0;
  DWORD_PTR result = 0;
  LRESULT ok = SendMessageTimeoutW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                   reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG,
                                   ax::rules::kEditQueryTimeoutMs, &result);
  if (ok == 0 || result == 0) {
    wchar_t cls[64] = {};
    int n = GetClassNameW(window, cls, 64);
    char* cls8 = ax_wide_to_utf8(cls, n);
    // The class name is the other program's own text: escaped, it stays on
    // this one line.
    TraceLine(base::Format("[dbg][win] HWND 回退: class=%s EM_GETSEL ok=%d sr=%d",
                           base::OneLine(cls8 ? cls8 : "", std::string::npos),
                           static_cast<long long>(ok), static_cast<long long>(result)));
    std::free(cls8);
    return nullptr;
  }
  if (start >= end) return nullptr;
  IUIAutomationValuePattern* vp = ValuePattern(e);
  if (vp == nullptr) {
    TraceLine("[dbg][win] HWND 回退: 有选区但无 ValuePattern");
    return nullptr;
  }
  BSTR value = nullptr;
  hr = vp->get_CurrentValue(&value);
  vp->Release();
  if (FAILED(hr) || value == nullptr) {
    if (value != nullptr) SysFreeString(value);
    return nullptr;
  }
  char* sel = nullptr;
  std::u16string_view units(reinterpret_cast<const char16_t*>(value), SysStringLen(value));
  if (auto run = ax::rules::EditSelection(units, start, end)) {
    sel = ax_wide_to_utf8(reinterpret_cast<const wchar_t*>(run->data()),
                          static_cast<int>(run->size()));
    if (sel != nullptr) *sel_diag = AX_SEL_NATIVE_EDIT;
  }
  SysFreeString(value);
  return sel;
}

// 1 when the foreground window belongs to one of the listed browsers.
int32_t ax_foreground_is_browser() {
  HWND fg = GetForegroundWindow();
  if (fg == nullptr) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(fg, &pid);
  if (pid == 0) return 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  wchar_t path[260];
  DWORD size = 260;
  BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return 0;
  return ax::rules::IsBrowserImage(
             std::u16string_view(reinterpret_cast<const char16_t*>(path), size))
             ? 1
             : 0;
}

// The foreground window's title: at most 511 UTF-16 units; null when none.
char* ax_foreground_title() {
  HWND fg = GetForegroundWindow();
  if (fg == nullptr) return nullptr;
  wchar_t title[ax::rules::kTitleUnits + 1];
  int n = GetWindowTextW(fg, title, ax::rules::kTitleUnits + 1);
  if (n <= 0) return nullptr;
  return ax_wide_to_utf8(title, n);
}

class UiaTree : public ax::rules::TargetTree {
 public:
  bool ControlType(ax_element* e, std::int32_t* type) override {
    int t = 0;
    if (E(e)->get_CurrentControlType(&t) != S_OK) return false;
    *type = t;
    return true;
  }
  bool HasValuePattern(ax_element* e) override {
    IUIAutomationValuePattern* p = ValuePattern(E(e));
    if (p == nullptr) return false;
    p->Release();
    return true;
  }
  bool HasWalker() override { return g_walker != nullptr; }
  ax_element* Parent(ax_element* e) override {
    IUIAutomationElement* parent = nullptr;
    g_walker->GetParentElement(E(e), &parent);  // only a null parent counts
    return A(parent);
  }
  void AddRef(ax_element* e) override { E(e)->AddRef(); }
  void Release(ax_element* e) override { E(e)->Release(); }
  std::int32_t ForegroundIsBrowser() override { return ax_foreground_is_browser(); }
};

}  // namespace

extern "C" {

ax_element* ax_focused_element(void) {
  if (!ax_ensure_uia()) return nullptr;
  IUIAutomationElement* e = nullptr;
  HRESULT hr = g_uia->GetFocusedElement(&e);
  if (SUCCEEDED(hr) && e != nullptr) return A(e);
  if (e != nullptr) e->Release();
  e = nullptr;
  // The focus query failed: the automation object may be broken (its server
  // gone). Re-create it, at most once every 5 s, and ask the new one.
  DWORD now = GetTickCount();
  if (!ax::rules::RecreationDue(now, g_recreate_tick)) return nullptr;
  g_recreate_tick = now;
  IUIAutomation* old_uia = g_uia;
  IUIAutomationTreeWalker* old_walker = g_walker;
  g_uia = nullptr;
  g_walker = nullptr;
  if (ax_ensure_uia()) hr = g_uia->GetFocusedElement(&e);
  if (old_walker != nullptr) old_walker->Release();
  old_uia->Release();
  if (SUCCEEDED(hr) && e != nullptr) return A(e);
  if (e != nullptr) e->Release();
  return nullptr;
}

ax_element* ax_find_target(ax_element* start, int32_t* is_web) {
  if (start == nullptr || g_uia == nullptr) return nullptr;
  UiaTree tree;
  return ax::rules::FindTarget(tree, start, is_web);
}

int32_t ax_control_type(ax_element* element) {
  if (element == nullptr) return 0;
  int t = 0;
  if (E(element)->get_CurrentControlType(&t) != S_OK) return 0;
  return t;
}

ax_light* ax_snapshot_light(ax_element* element, int32_t is_web) {
  auto* rec = static_cast<ax_light*>(std::calloc(1, sizeof(ax_light)));
  if (rec == nullptr) return nullptr;
  IUIAutomationElement* e = E(element);
  int t = 0;
  if (e->get_CurrentControlType(&t) == S_OK) {
    rec->ctype = t;
    rec->role = ax::rules::DupString(ax::rules::RoleName(t));
  } else {
    rec->ctype = 0;
    rec->role = ax::rules::DupString("Other");
  }
  BOOL password = FALSE;
  rec->is_password = e->get_CurrentIsPassword(&password) == S_OK && password ? 1 : 0;
  rec->is_web = is_web;
  // A password field's content is never read: the caller skips it anyway,
  // and the secret would otherwise pass through this process's heap.
  if (rec->is_password != 0) return rec;
  if (is_web == 0) {
    rec->text = ax_value_text(e);
    if (rec->text == nullptr) rec->text = DocumentText(e);
  }
  rec->sel = ax_read_selection(e, &rec->sel_diag);
  return rec;
}

ax_context* ax_snapshot_context(ax_element* element, int32_t is_web) {
  auto* rec = static_cast<ax_context*>(std::calloc(1, sizeof(ax_context)));
  if (rec == nullptr) return nullptr;
  rec->app = ax_foreground_title();
  if (is_web != 0) {
    POINT pt{};
    GetCursorPos(&pt);
    rec->x = pt.x;
    rec->y = pt.y;
    rec->w = 1.0;
    rec->h = 1.0;
    rec->has_frame = 1;
    return rec;
  }
  RECT r{};
  if (E(element)->get_CurrentBoundingRectangle(&r) == S_OK) {
    rec->x = r.left;
    rec->y = r.top;
    rec->w = r.right - r.left;
    rec->h = r.bottom - r.top;
    rec->has_frame = 1;
  }
  return rec;
}

void ax_release(ax_element* element) {
  if (element != nullptr) E(element)->Release();
}

void ax_mouse_pos(double* x, double* y) {
  POINT pt{};
  GetCursorPos(&pt);
  *x = pt.x;
  *y = pt.y;
}

char* ax_value(ax_element* element, size_t* length) {
  if (length != nullptr) *length = 0;
  if (element == nullptr) return nullptr;
  return ax_value_text(E(element), length);
}

int ax_set_value(ax_element* element, const char* text, size_t length) {
  if (element == nullptr) return 0;
  HRESULT hr = S_OK;
  auto* p = FetchPattern<IUIAutomationValuePattern>(
      E(element), AX_PATTERN_VALUE, ax_uia::kIID_IUIAutomationValuePattern, &hr);
  if (hr != S_OK || p == nullptr) {
    if (p != nullptr) p->Release();
    return 0;
  }
  BSTR value = ax_utf8_to_bstr_counted(text, length);
  if (value == nullptr) {
    p->Release();
    return 0;
  }
  hr = p->SetValue(value);
  SysFreeString(value);
  p->Release();
  return SUCCEEDED(hr) ? 1 : 0;
}

int ax_select_text(ax_element* element, const char* text) {
  if (element == nullptr) return 0;
  IUIAutomationTextPattern* p = TextPattern(E(element));
  if (p == nullptr) return 0;
  IUIAutomationTextRange* document = nullptr;
  if (p->get_DocumentRange(&document) != S_OK || document == nullptr) {
    if (document != nullptr) document->Release();
    p->Release();
    return 0;
  }
  BSTR needle = ax_utf8_to_bstr(text);
  if (needle == nullptr) {
    document->Release();
    p->Release();
    return 0;
  }
  IUIAutomationTextRange* found = nullptr;
  // Backward, so that the last occurrence in the document is found; exact case.
  HRESULT hr = document->FindText(needle, TRUE, FALSE, &found);
  SysFreeString(needle);
  document->Release();
  p->Release();
  if (hr != S_OK || found == nullptr) {
    if (found != nullptr) found->Release();
    return 0;
  }
  hr = found->Select();
  found->Release();
  return SUCCEEDED(hr) ? 1 : 0;
}

}  // extern "C"
