// A small UI Automation server for the Wine tests: an in-process COM server
// registered in the test prefix under CLSID_CUIAutomation, so that the real
// focused-text layer (src/ax/ax_windows.cpp) reads and writes real windows
// under Wine, whose prefix has no UI Automation object. Tests only; never
// linked into nimbra.exe.
//
// What it does, over plain window messages:
//   - the focused element: the focus window of the foreground window's thread
//     (GetGUIThreadInfo), or the foreground window when that thread has no
//     focus window; parents through the window tree (GetAncestor),
//     ending below the desktop window;
//   - control types from window classes: EDIT -> Edit (50004) with a value
//     pattern; RichEdit classes -> Document (50030) with a text pattern and
//     no value pattern; Button -> Button (50000); other top-level windows ->
//     Window (50032), other child windows -> Pane (50033);
//   - the value through WM_GETTEXT / WM_SETTEXT (ES_READONLY refuses writes);
//     the password flag from ES_PASSWORD;
//   - the text pattern: the document range is the window text (WM_GETTEXT),
//     the selection comes from EM_GETSEL, FindText searches the range's text
//     and Select sends EM_SETSEL;
//   - bounding rectangles from GetWindowRect, native window handles.
// What it does not do: events, caching, conditions, FindFirst/FindAll, other
// patterns or properties, several selections, text units, attributes,
// embedded objects, windowless controls, rich-edit line ends (positions are
// those of WM_GETTEXT's text), and any method not listed above (E_NOTIMPL).
//
// For the re-creation test, NIMBRA_UIA_SERVER_FOCUS_FAILS=1 in the
// environment makes GetFocusedElement fail, and the export
// uia_server_instances tells how many automation objects were made.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "ax/uia_client.h"

using namespace ax_uia;

namespace {

// Counts every Automation ever constructed. It is only incremented, so uia_server_instances
// reports how many were made, not how many are still alive.
std::atomic<long> g_instances{0};

// Expands to a parameterless override named with an _unused suffix that returns E_NOTIMPL, so each
// use must match a method of that name declared by the interface in ax/uia_client.h.
#define NOTIMPL(name) \
  HRESULT STDMETHODCALLTYPE name##_unused() override { return E_NOTIMPL; }

// IUnknown for one interface.
template <class I>
class Com : public I {
 public:
  virtual ~Com() = default;
  // Answers only IUnknown and the single iid given to the constructor, handing back the same
  // pointer for both and adding a reference for the caller. Any other iid nulls the output.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  // The object deletes itself when the count reaches zero. The virtual destructor makes that
  // delete run derived destructors, such as TextRangeArray releasing its ranges.
  ULONG STDMETHODCALLTYPE Release() override {
    long n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

 protected:
  // The count starts at 1, so a freshly newed object already carries the caller's reference. That
  // is why methods below store `new X` straight into out-parameters without AddRef, and why
  // creators that go through QueryInterface call Release afterwards.
  explicit Com(const GUID& iid) : iid_(iid) {}

 private:
  GUID iid_;
  std::atomic<long> refs_{1};
};

std::wstring ClassOf(HWND w) {
  // Class names longer than 63 characters are cut off; a failed GetClassNameW leaves the zeroed
  // buffer and yields an empty name.
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  return cls;
}

bool IsEditClass(HWND w) { return _wcsicmp(ClassOf(w).c_str(), L"Edit") == 0; }

// Matches the class name as a case-insensitive prefix, so any class whose lowered name begins with
// "richedit" counts, whatever follows.
bool IsRichEditClass(HWND w) {
  std::wstring c = ClassOf(w);
  for (auto& ch : c) ch = static_cast<wchar_t>(towlower(ch));
  return c.rfind(L"richedit", 0) == 0;
}

LONG_PTR Style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }

// The window text through WM_GETTEXT (marshalled across processes).
std::wstring WindowText(HWND w) {
  DWORD_PTR len = 0;
  // Each send gives up after 1000 ms or on a hung window. Any failure yields an empty string
  // rather than an error, so callers cannot tell an empty control from an unreachable one.
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len)) return L"";
  // One extra slot holds the terminator WM_GETTEXT writes. The resize to the returned count drops
  // it, and the result is capped at the earlier length if the text grew between the two messages.
  std::wstring text(len + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 1000, &got))
    return L"";
  text.resize(got);
  return text;
}

BSTR ToBstr(const std::wstring& s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

class TextRange : public Com<IUIAutomationTextRange> {
 public:
  // start and end are character offsets into the window's WM_GETTEXT text. The range keeps only
  // the handle, so every read sees the window's current text.
  TextRange(HWND w, size_t start, size_t end)
      : Com(kIID_IUIAutomationTextRange), w_(w), start_(start), end_(end) {}

  NOTIMPL(Clone)
  NOTIMPL(Compare)
  NOTIMPL(CompareEndpoints)
  NOTIMPL(ExpandToEnclosingUnit)
  NOTIMPL(FindAttribute)
  NOTIMPL(GetAttributeValue)
  NOTIMPL(GetBoundingRectangles)
  NOTIMPL(GetEnclosingElement)
  NOTIMPL(Move)
  NOTIMPL(MoveEndpointByUnit)
  NOTIMPL(MoveEndpointByRange)

  HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                     IUIAutomationTextRange** found) override {
    if (found == nullptr) return E_POINTER;
    *found = nullptr;
    // Searches only inside this range, then shifts the match by start_ back into window offsets.
    // Example: window text "abc hello world", range [4,10) gives "hello ", and "llo" found at 2
    // becomes the range [6,9).
    std::wstring hay = Text();
    std::wstring needle(text ? text : L"", text ? SysStringLen(text) : 0);
    if (needle.empty()) return E_INVALIDARG;
    if (ignore_case) {
      // Both strings are lowered in place with their lengths unchanged, so a match offset in the
      // lowered text is the same offset in the original.
      CharLowerBuffW(hay.data(), static_cast<DWORD>(hay.size()));
      CharLowerBuffW(needle.data(), static_cast<DWORD>(needle.size()));
    }
    size_t at = backward ? hay.rfind(needle) : hay.find(needle);
    if (at == std::wstring::npos) return S_OK;  // found stays null
    *found = new TextRange(w_, start_ + at, start_ + at + needle.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    std::wstring t = Text();
    // A negative max_length means no limit; otherwise the text is cut to max_length characters.
    if (max_length >= 0 && t.size() > static_cast<size_t>(max_length)) t.resize(max_length);
    *text = ToBstr(t);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE Select() override {
    DWORD_PTR r = 0;
    // The return value of EM_SETSEL is ignored; only a failed or timed-out send reports E_FAIL.
    if (!SendMessageTimeoutW(w_, EM_SETSEL, start_, end_, SMTO_ABORTIFHUNG, 1000, &r))
      return E_FAIL;
    return S_OK;
  }

 private:
  std::wstring Text() const {
    std::wstring all = WindowText(w_);
    // A range starting at or past the current text end reads as empty. substr clamps the count, so
    // a range running past the end returns only what remains.
    if (start_ >= all.size()) return L"";
    return all.substr(start_, end_ - start_);
  }
  HWND w_;
  size_t start_, end_;
};

class TextRangeArray : public Com<IUIAutomationTextRangeArray> {
 public:
  // Takes over one reference per range and releases them all on destruction.
  explicit TextRangeArray(std::vector<IUIAutomationTextRange*> ranges)
      : Com(kIID_IUIAutomationTextRangeArray), ranges_(std::move(ranges)) {}
  ~TextRangeArray() override {
    for (auto* r : ranges_) r->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<int>(ranges_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) override {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= ranges_.size()) return E_INVALIDARG;
    // The caller gets its own reference; the array keeps holding the original.
    ranges_[index]->AddRef();
    *element = ranges_[index];
    return S_OK;
  }

 private:
  std::vector<IUIAutomationTextRange*> ranges_;
};

class TextPattern : public Com<IUIAutomationTextPattern> {
 public:
  explicit TextPattern(HWND w) : Com(kIID_IUIAutomationTextPattern), w_(w) {}
  NOTIMPL(RangeFromPoint)
  NOTIMPL(RangeFromChild)
  NOTIMPL(GetVisibleRanges)

  HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) override {
    if (ranges == nullptr) return E_POINTER;
    DWORD start = 0, end = 0;
    DWORD_PTR r = 0;
    // EM_GETSEL writes the selection start and end character positions into the two DWORDs. The
    // single resulting range is wrapped in a one-element array.
    if (!SendMessageTimeoutW(w_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 1000, &r)) {
      *ranges = nullptr;
      return E_FAIL;
    }
    *ranges = new TextRangeArray({new TextRange(w_, start, end)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) override {
    if (range == nullptr) return E_POINTER;
    *range = new TextRange(w_, 0, WindowText(w_).size());
    return S_OK;
  }

 private:
  HWND w_;
};

class ValuePattern : public Com<IUIAutomationValuePattern> {
 public:
  explicit ValuePattern(HWND w) : Com(kIID_IUIAutomationValuePattern), w_(w) {}
  HRESULT STDMETHODCALLTYPE SetValue(BSTR value) override {
    // Read-only edits are refused before any message is sent. A null BSTR is sent as the empty
    // string.
    if (Style(w_) & ES_READONLY) return E_ACCESSDENIED;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(w_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value ? value : L""),
                             SMTO_ABORTIFHUNG, 1000, &r) ||
        r == 0)
      return E_FAIL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = ToBstr(WindowText(w_));
    return *value ? S_OK : E_OUTOFMEMORY;
  }

 private:
  HWND w_;
};

// Wraps just a window handle. Nothing checks that the window still exists, except
// get_CurrentControlType, so other getters act on whatever the handle names at call time.
class Element : public Com<IUIAutomationElement> {
 public:
  explicit Element(HWND w) : Com(kIID_IUIAutomationElement), w_(w) {}
  HWND window() const { return w_; }

  NOTIMPL(SetFocus)
  NOTIMPL(GetRuntimeId)
  NOTIMPL(FindFirst)
  NOTIMPL(FindAll)
  NOTIMPL(FindFirstBuildCache)
  NOTIMPL(FindAllBuildCache)
  NOTIMPL(BuildUpdatedCache)
  NOTIMPL(GetCurrentPropertyValue)
  NOTIMPL(GetCurrentPropertyValueEx)
  NOTIMPL(GetCachedPropertyValue)
  NOTIMPL(GetCachedPropertyValueEx)
  NOTIMPL(GetCachedPatternAs)
  NOTIMPL(GetCurrentPattern)
  NOTIMPL(GetCachedPattern)
  NOTIMPL(GetCachedParent)
  NOTIMPL(GetCachedChildren)
  NOTIMPL(get_CurrentProcessId)
  NOTIMPL(get_CurrentLocalizedControlType)
  NOTIMPL(get_CurrentName)
  NOTIMPL(get_CurrentAcceleratorKey)
  NOTIMPL(get_CurrentAccessKey)
  NOTIMPL(get_CurrentHasKeyboardFocus)
  NOTIMPL(get_CurrentIsKeyboardFocusable)
  NOTIMPL(get_CurrentIsEnabled)
  NOTIMPL(get_CurrentAutomationId)
  NOTIMPL(get_CurrentClassName)
  NOTIMPL(get_CurrentHelpText)
  NOTIMPL(get_CurrentCulture)
  NOTIMPL(get_CurrentIsControlElement)
  NOTIMPL(get_CurrentIsContentElement)
  NOTIMPL(get_CurrentItemType)
  NOTIMPL(get_CurrentIsOffscreen)
  NOTIMPL(get_CurrentOrientation)
  NOTIMPL(get_CurrentFrameworkId)
  NOTIMPL(get_CurrentIsRequiredForForm)
  NOTIMPL(get_CurrentItemStatus)

  HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern_id, REFIID riid,
                                                void** pattern) override {
    if (pattern == nullptr) return E_POINTER;
    *pattern = nullptr;
    IUnknown* p = nullptr;
    // The value pattern is offered only for Edit windows and the text pattern only for RichEdit
    // windows. Any other id or class returns S_OK with a null pattern.
    if (pattern_id == 10002 && IsEditClass(w_)) p = new ValuePattern(w_);
    if (pattern_id == 10014 && IsRichEditClass(w_)) p = new TextPattern(w_);
    if (p == nullptr) return S_OK;  // not supported: S_OK with no pattern
    // The pattern's initial reference plus the one QueryInterface adds for the caller, minus this
    // Release, leaves the caller the sole owner. If QueryInterface fails, the Release deletes the
    // pattern.
    HRESULT hr = p->QueryInterface(riid, pattern);
    p->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE get_CurrentControlType(int* type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsWindow(w_)) return E_FAIL;
    // Checks run in order: Edit, then RichEdit, then Button. Anything else is a Window when its
    // parent is the desktop and a Pane otherwise.
    if (IsEditClass(w_)) {
      *type = 50004;
    } else if (IsRichEditClass(w_)) {
      *type = 50030;
    } else if (_wcsicmp(ClassOf(w_).c_str(), L"Button") == 0) {
      *type = 50000;
    } else {
      *type = GetAncestor(w_, GA_PARENT) == GetDesktopWindow() ? 50032 : 50033;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* is_password) override {
    if (is_password == nullptr) return E_POINTER;
    *is_password = IsEditClass(w_) && (Style(w_) & ES_PASSWORD) ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* handle) override {
    if (handle == nullptr) return E_POINTER;
    *handle = w_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* rect) override {
    if (rect == nullptr) return E_POINTER;
    // GetWindowRect gives screen coordinates.
    return GetWindowRect(w_, rect) ? S_OK : E_FAIL;
  }

 private:
  HWND w_;
};

class TreeWalker : public Com<IUIAutomationTreeWalker> {
 public:
  TreeWalker() : Com(kIID_IUIAutomationTreeWalker) {}
  HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                             IUIAutomationElement** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (element == nullptr) return E_INVALIDARG;
    // The element is cast to this server's Element without checking, so it must be one this server
    // created.
    HWND w = static_cast<Element*>(element)->window();
    HWND up = GetAncestor(w, GA_PARENT);
    // Stopping below the desktop returns S_OK with a null parent, which ends an upward walk.
    if (up != nullptr && up != GetDesktopWindow()) *parent = new Element(up);
    return S_OK;
  }
};

class Automation : public Com<IUIAutomation> {
 public:
  // Each construction bumps the shared counter exported to tests.
  Automation() : Com(kIID_IUIAutomation) { ++g_instances; }
  NOTIMPL(CompareElements)
  NOTIMPL(CompareRuntimeIds)
  NOTIMPL(GetRootElement)
  NOTIMPL(ElementFromHandle)
  NOTIMPL(ElementFromPoint)
  NOTIMPL(GetRootElementBuildCache)
  NOTIMPL(ElementFromHandleBuildCache)
  NOTIMPL(ElementFromPointBuildCache)
  NOTIMPL(GetFocusedElementBuildCache)
  NOTIMPL(CreateTreeWalker)

  HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) override {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    wchar_t flag[8] = {};
    // The variable is read on every call, and only a value beginning with '1' forces failure, so
    // it can be switched on and off between calls.
    if (GetEnvironmentVariableW(L"NIMBRA_UIA_SERVER_FOCUS_FAILS", flag, 8) > 0 &&
        flag[0] == L'1')
      return E_FAIL;
    HWND fg = GetForegroundWindow();
    if (fg == nullptr) return E_FAIL;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND focus = nullptr;
    // If GetGUIThreadInfo fails or the thread has no focus window, focus stays null and the
    // foreground window is used instead.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(fg, nullptr), &info)) focus = info.hwndFocus;
    *element = new Element(focus ? focus : fg);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) override {
    if (walker == nullptr) return E_POINTER;
    *walker = new TreeWalker();
    return S_OK;
  }
};

// Lives as a static global, so AddRef and Release return constants and never count or delete.
// QueryInterface likewise hands out the pointer without adding a reference.
class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused; only a plain Automation object is created.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* a = new Automation();
    HRESULT hr = a->QueryInterface(riid, out);
    a->Release();
    return hr;
  }
  // Locking has no effect because DllCanUnloadNow never allows unloading.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only kCLSID_CUIAutomation is served; every other class id is rejected before the factory is
  // touched.
  if (!IsEqualGUID(clsid, kCLSID_CUIAutomation)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

// The server stays loaded for the life of the process.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

// Returns the total number of Automation objects constructed in this process so far.
__declspec(dllexport) long uia_server_instances() { return g_instances.load(); }

}  // extern "C"
