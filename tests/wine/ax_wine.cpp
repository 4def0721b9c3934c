// The focused-text layer against real windows under Wine (driven by
// ax_wine.sh). One mode per run; each prints result lines that the script
// checks:
//   light                one ax::ReadFocusedLight, then the platform record's
//                        control type and sel_diag
//   context              ax::ReadFocusedContext
//   replace OLD NEW      ax::ReplaceFocused
//   text                 WM_GETTEXT of the foreground thread's focus window
//                        (the test's own read-back, without UI Automation)
//   getsel               EM_GETSEL of that window
//   password             a small window of its own with an ES_PASSWORD edit,
//                        focused; reads it
//   reads N              N reads in a row (the run without the server)
//   recreate             reads at 0 s, 3 s and 5.5 s with the server's focus
//                        query failing; prints the server's object count
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ax/ax.h"
#include "ax/ax_platform.h"
#include "base/format.h"
#include "base/log.h"
#include "base/utf8.h"

namespace {

std::string Utf8(const wchar_t* w) {
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(w)));
}

void PrintLight() {
  ax::LightSnapshot s = ax::ReadFocusedLight();
  base::Printf("LIGHT role=%q text=%q sel=%q web=%v skip=%d\n", s.Role, s.Text, s.Sel, s.IsWeb,
               s.Skip.value());
  ax_element* focused = ax_focused_element();
  int32_t web = 0;
  ax_element* target = focused ? ax_find_target(focused, &web) : nullptr;
  ax_light* rec = target ? ax_snapshot_light(target, web) : nullptr;
  if (rec != nullptr) {
    base::Printf("DIAG ctype=%d sel_diag=%d password=%d\n", rec->ctype, rec->sel_diag,
                 rec->is_password);
  } else {
    base::Printf("DIAG none\n");
  }
  ax_light_free(rec);
  ax_release(target);
  ax_release(focused);
}

// The focus window of the foreground window's thread.
HWND FocusWindow() {
  HWND fg = GetForegroundWindow();
  if (fg == nullptr) return nullptr;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(fg, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

int PasswordWindow() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  HWND top = CreateWindowExW(0, L"STATIC", L"ax password test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             100, 100, 360, 140, nullptr, nullptr, inst, nullptr);
  // The class STATIC cannot hold the focus itself; the edit takes it.
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"hunter2",
                              WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL, 20, 30, 300,
                              28, top, nullptr, inst, nullptr);
  if (top == nullptr || edit == nullptr) {
    base::Printf("FAIL cannot create the window\n");
    return 1;
  }
  SetForegroundWindow(top);
  SetFocus(edit);
  Pump(800);
  base::Printf("READY\n");
  Pump(1500);  // the script takes its screenshot meanwhile
  PrintLight();
  DestroyWindow(top);
  return 0;
}

int Recreate() {
  HMODULE server = nullptr;
  auto instances = [&]() -> long {
    if (server == nullptr) server = GetModuleHandleW(L"uia_server.dll");
    if (server == nullptr) return -1;
    auto f = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "uia_server_instances")));
    return f ? f() : -1;
  };
  const DWORD waits[] = {0, 3000, 2500};
  for (DWORD w : waits) {
    Sleep(w);
    ax::LightSnapshot s = ax::ReadFocusedLight();
    base::Printf("RECREATE skip=%d instances=%d\n", s.Skip.value(), instances());
  }
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(wargv[i]));
  LocalFree(wargv);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: ax_wine MODE [ARGS]\n");
    return 2;
  }
  const std::string& mode = args[1];
  if (mode == "light") {
    PrintLight();
  } else if (mode == "context") {
    ax::FocusedContext c = ax::ReadFocusedContext();
    base::Printf("CONTEXT app=%q x=%g y=%g w=%g h=%g web=%v\n", c.App, c.Frame.X, c.Frame.Y,
                 c.Frame.W, c.Frame.H, c.IsWeb);
  } else if (mode == "replace" && args.size() == 4) {
    ax::ReplaceResult r = ax::ReplaceFocused(args[2], args[3], ax::Range{});
    base::Printf("REPLACE replaced=%v selected=%v\n", r.Replaced, r.Selected);
  } else if (mode == "text" || mode == "getsel") {
    HWND w = FocusWindow();
    if (w == nullptr) {
      base::Printf("FAIL no focus window\n");
      return 1;
    }
    if (mode == "text") {
      wchar_t buf[4096] = {};
      DWORD_PTR n = 0;
      SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                          1000, &n);
      base::Printf("TEXT %q\n", Utf8(buf));
    } else {
      DWORD start = 0, end = 0;
      DWORD_PTR r = 0;
      SendMessageTimeoutW(w, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                          reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 1000, &r);
      base::Printf("GETSEL %d %d\n", static_cast<int>(start), static_cast<int>(end));
    }
  } else if (mode == "password") {
    return PasswordWindow();
  } else if (mode == "reads" && args.size() == 3) {
    int n = std::atoi(args[2].c_str());
    for (int i = 0; i < n; ++i) {
      ax::LightSnapshot s = ax::ReadFocusedLight();
      base::Printf("READ skip=%d text=%q\n", s.Skip.value(), s.Text);
    }
  } else if (mode == "recreate") {
    return Recreate();
  } else {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  return 0;
}
