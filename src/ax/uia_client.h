// The UI Automation client interfaces that the focused-text layer calls (and
// that the test server for Wine implements). MinGW-w64's headers do not have
// them, so they are declared here as C++ abstract classes.
//
// Each interface lists its methods in the Windows SDK's vtable order, up to
// the last method this program uses; slots it never calls are placeholders
// (AX_UIA_UNUSED) that keep the later methods in their places. Methods after
// the last used one are left out. A test on Linux checks every interface here,
// slot by slot and with its IID, against an independent rendering of the same
// interface definitions.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace ax_uia {

// "30cbe57d-d9d0-452a-ab13-7ac5ac4825ee" as a GUID, at compile time.
constexpr unsigned HexValue(char c) {
  return c >= '0' && c <= '9' ? unsigned(c - '0')
         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                : unsigned(c - 'A' + 10);
}
constexpr unsigned long long HexRun(const char* s, int n) {
  unsigned long long v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexValue(s[i]);
  return v;
}
constexpr GUID ParseGuid(const char (&s)[37]) {
  return GUID{static_cast<unsigned long>(HexRun(s, 8)),
              static_cast<unsigned short>(HexRun(s + 9, 4)),
              static_cast<unsigned short>(HexRun(s + 14, 4)),
              {static_cast<unsigned char>(HexRun(s + 19, 2)),
               static_cast<unsigned char>(HexRun(s + 21, 2)),
               static_cast<unsigned char>(HexRun(s + 24, 2)),
               static_cast<unsigned char>(HexRun(s + 26, 2)),
               static_cast<unsigned char>(HexRun(s + 28, 2)),
               static_cast<unsigned char>(HexRun(s + 30, 2)),
               static_cast<unsigned char>(HexRun(s + 32, 2)),
               static_cast<unsigned char>(HexRun(s + 34, 2))}};
}

inline constexpr GUID kCLSID_CUIAutomation = ParseGuid("ff48dba4-60ef-4201-aa87-54103eef594e");
inline constexpr GUID kIID_IUIAutomation = ParseGuid("30cbe57d-d9d0-452a-ab13-7ac5ac4825ee");
inline constexpr GUID kIID_IUIAutomationElement = ParseGuid("d22108aa-8ac5-49a5-837b-37bbb3d7591e");
inline constexpr GUID kIID_IUIAutomationTreeWalker = ParseGuid("4042c624-389c-4afc-a630-9df854a541fc");
inline constexpr GUID kIID_IUIAutomationValuePattern = ParseGuid("a94cd8b1-0844-4cd6-9d2d-640537ab39e9");
inline constexpr GUID kIID_IUIAutomationTextPattern = ParseGuid("32eba289-3583-42c9-9c59-3b6d9a1e9b6a");
inline constexpr GUID kIID_IUIAutomationTextRange = ParseGuid("a543cc6a-f4ae-494b-8239-c814481187a8");
inline constexpr GUID kIID_IUIAutomationTextRangeArray = ParseGuid("ce4ae76a-e717-4c98-81ea-47371d028eb6");

using UIA_HWND = void*;

// A slot that this program never calls.
#define AX_UIA_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name##_unused() = 0

struct IUIAutomationElement;
struct IUIAutomationTreeWalker;
struct IUIAutomationTextRange;

struct IUIAutomationTextRange : public IUnknown {
  AX_UIA_UNUSED(Clone);
  AX_UIA_UNUSED(Compare);
  AX_UIA_UNUSED(CompareEndpoints);
  AX_UIA_UNUSED(ExpandToEnclosingUnit);
  AX_UIA_UNUSED(FindAttribute);
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                             IUIAutomationTextRange** found) = 0;
  AX_UIA_UNUSED(GetAttributeValue);
  AX_UIA_UNUSED(GetBoundingRectangles);
  AX_UIA_UNUSED(GetEnclosingElement);
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
  AX_UIA_UNUSED(Move);
  AX_UIA_UNUSED(MoveEndpointByUnit);
  AX_UIA_UNUSED(MoveEndpointByRange);
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
};

struct IUIAutomationTextRangeArray : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

struct IUIAutomationTextPattern : public IUnknown {
  AX_UIA_UNUSED(RangeFromPoint);
  AX_UIA_UNUSED(RangeFromChild);
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
  AX_UIA_UNUSED(GetVisibleRanges);
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

struct IUIAutomationValuePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
};

struct IUIAutomationElement : public IUnknown {
  AX_UIA_UNUSED(SetFocus);
  AX_UIA_UNUSED(GetRuntimeId);
  AX_UIA_UNUSED(FindFirst);
  AX_UIA_UNUSED(FindAll);
  AX_UIA_UNUSED(FindFirstBuildCache);
  AX_UIA_UNUSED(FindAllBuildCache);
  AX_UIA_UNUSED(BuildUpdatedCache);
  AX_UIA_UNUSED(GetCurrentPropertyValue);
  AX_UIA_UNUSED(GetCurrentPropertyValueEx);
  AX_UIA_UNUSED(GetCachedPropertyValue);
  AX_UIA_UNUSED(GetCachedPropertyValueEx);
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern_id, REFIID riid,
                                                        void** pattern) = 0;
  AX_UIA_UNUSED(GetCachedPatternAs);
  AX_UIA_UNUSED(GetCurrentPattern);
  AX_UIA_UNUSED(GetCachedPattern);
  AX_UIA_UNUSED(GetCachedParent);
  AX_UIA_UNUSED(GetCachedChildren);
  AX_UIA_UNUSED(get_CurrentProcessId);
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(int* control_type) = 0;
  AX_UIA_UNUSED(get_CurrentLocalizedControlType);
  AX_UIA_UNUSED(get_CurrentName);
  AX_UIA_UNUSED(get_CurrentAcceleratorKey);
  AX_UIA_UNUSED(get_CurrentAccessKey);
  AX_UIA_UNUSED(get_CurrentHasKeyboardFocus);
  AX_UIA_UNUSED(get_CurrentIsKeyboardFocusable);
  AX_UIA_UNUSED(get_CurrentIsEnabled);
  AX_UIA_UNUSED(get_CurrentAutomationId);
  AX_UIA_UNUSED(get_CurrentClassName);
  AX_UIA_UNUSED(get_CurrentHelpText);
  AX_UIA_UNUSED(get_CurrentCulture);
  AX_UIA_UNUSED(get_CurrentIsControlElement);
  AX_UIA_UNUSED(get_CurrentIsContentElement);
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* is_password) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* handle) = 0;
  AX_UIA_UNUSED(get_CurrentItemType);
  AX_UIA_UNUSED(get_CurrentIsOffscreen);
  AX_UIA_UNUSED(get_CurrentOrientation);
  AX_UIA_UNUSED(get_CurrentFrameworkId);
  AX_UIA_UNUSED(get_CurrentIsRequiredForForm);
  AX_UIA_UNUSED(get_CurrentItemStatus);
  virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* rect) = 0;
};

struct IUIAutomationTreeWalker : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                                     IUIAutomationElement** parent) = 0;
};

struct IUIAutomation : public IUnknown {
  AX_UIA_UNUSED(CompareElements);
  AX_UIA_UNUSED(CompareRuntimeIds);
  AX_UIA_UNUSED(GetRootElement);
  AX_UIA_UNUSED(ElementFromHandle);
  AX_UIA_UNUSED(ElementFromPoint);
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
  AX_UIA_UNUSED(GetRootElementBuildCache);
  AX_UIA_UNUSED(ElementFromHandleBuildCache);
  AX_UIA_UNUSED(ElementFromPointBuildCache);
  AX_UIA_UNUSED(GetFocusedElementBuildCache);
  AX_UIA_UNUSED(CreateTreeWalker);
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) = 0;
};

}  // namespace ax_uia
