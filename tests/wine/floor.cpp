// The floor program: the least a Win32 tray program is made of under Wine.
// It creates one hidden window, puts one icon into the notification area and
// then waits in its message loop until it is ended from outside (or a click
// on its icon, which ends it with status 0). It is built like nimbra.exe
// (static MinGW-w64, the same manifest), so that scripts/footprint can
// measure nimbra.exe's memory, CPU time and start-to-tray time against what
// Wine itself costs such a program.
#include <windows.h>
#include <shellapi.h>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;

LRESULT CALLBACK FloorProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTrayMessage && (lp == WM_LBUTTONUP || lp == WM_RBUTTONUP)) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"NimbraFloorWindow";
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"nimbra floor", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = window;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpynW(nid.szTip, L"nimbra floor", ARRAYSIZE(nid.szTip));
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) return 1;

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  Shell_NotifyIconW(NIM_DELETE, &nid);
  return 0;
}
