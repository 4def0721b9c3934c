// The end-to-end driver's eyes and hands inside Wine: a console program that
// the scripts tests/wine/e2e_nimbra.sh and scripts/footprint run to start a
// program with a changed environment, look at other programs' windows and
// controls, read an edit control's text, measure another process's memory
// and CPU time, and show a small window with a password box.
//
//   e2e_probe run [--env NAME=VALUE]... [--cwd DIR] -- EXE [ARGS...]
//       starts EXE, prints "pid N" and "start_ms T", waits for it, prints
//       "exit N" and ends with the same status
//   e2e_probe kill PID                       ends that process (status 99)
//   e2e_probe window CLASS TITLE             the top-level window's place
//   e2e_probe count CLASS TITLE              how many such windows are visible
//   e2e_probe child CLASS TITLE ID           a control of it, by id: place and text
//   e2e_probe client CLASS TITLE             the client area's origin and size
//   e2e_probe text CLASS TITLE CHILDCLASS    the text of its first such child (WM_GETTEXT)
//   e2e_probe move CLASS TITLE X Y W H       moves and sizes the window
//   e2e_probe close CLASS TITLE              asks the window to close (WM_CLOSE)
//   e2e_probe focus                          the foreground window and its focused control
//   e2e_probe wait-visible CLASS TITLE MS    waits until the window shows; prints visible_ms
//   e2e_probe mem PID                        working set, private bytes and CPU times
//   e2e_probe now                            the wall clock in ms since 1970
//   e2e_probe sleep MS                       waits (keeps a Wine session warm)
//   e2e_probe password-box                   a window "e2e password box" with a masked edit
//
// CLASS or TITLE "-" matches any. Arguments may hold \uXXXX escapes (so that
// Chinese titles pass any locale); output is UTF-8. Places are screen pixels
// "x y w h". Commands that find nothing print "none" and end with status 1.
#include <windows.h>
#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

void Out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Decodes \uXXXX escapes; everything else is kept.
std::wstring Unescape(const wchar_t* arg) {
  std::wstring out;
  for (const wchar_t* p = arg; *p; ++p) {
    if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
      wchar_t hex[5] = {p[2], p[3], p[4], p[5], 0};
      wchar_t* end = nullptr;
      unsigned long v = std::wcstoul(hex, &end, 16);
      if (end == hex + 4) {
        out.push_back(static_cast<wchar_t>(v));
        p += 5;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

double NowMs() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<double>(u.QuadPart - 116444736000000000ULL) / 10000.0;
}

std::string Fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string Place(const RECT& r) {
  return Fmt("%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

struct Match {
  std::wstring cls, title;
  bool any_cls = false, any_title = false;
  bool visible_only = false;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND w, LPARAM lp) {
  auto* m = reinterpret_cast<Match*>(lp);
  if (m->visible_only && !IsWindowVisible(w)) return TRUE;
  wchar_t buf[512];
  if (!m->any_cls) {
    GetClassNameW(w, buf, 512);
    if (m->cls != buf) return TRUE;
  }
  if (!m->any_title) {
    buf[0] = 0;
    GetWindowTextW(w, buf, 512);
    if (m->title != buf) return TRUE;
  }
  m->found.push_back(w);
  return TRUE;
}

std::vector<HWND> FindAll(const wchar_t* cls, const wchar_t* title, bool visible_only) {
  Match m;
  m.any_cls = std::wcscmp(cls, L"-") == 0;
  m.any_title = std::wcscmp(title, L"-") == 0;
  m.cls = Unescape(cls);
  m.title = Unescape(title);
  m.visible_only = visible_only;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&m));
  return m.found;
}

// The visible match when there is one, else any match.
HWND FindOne(const wchar_t* cls, const wchar_t* title) {
  auto visible = FindAll(cls, title, true);
  if (!visible.empty()) return visible.front();
  auto all = FindAll(cls, title, false);
  return all.empty() ? nullptr : all.front();
}

std::wstring ControlText(HWND w) {
  // WM_GETTEXT reaches the control's own procedure, also in another process.
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return L"";
  std::wstring text(len + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           2000, &got)) {
    return L"";
  }
  text.resize(got);
  return text;
}

std::wstring WindowText(HWND w) {
  wchar_t buf[1024] = {0};
  GetWindowTextW(w, buf, 1024);
  return buf;
}

std::wstring ClassOf(HWND w) {
  wchar_t buf[256] = {0};
  GetClassNameW(w, buf, 256);
  return buf;
}

std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  int slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

int Run(int argc, wchar_t** argv) {
  std::wstring cwd;
  int i = 2;
  for (; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--") == 0) {
      ++i;
      break;
    }
    if (std::wcscmp(argv[i], L"--env") == 0 && i + 1 < argc) {
      std::wstring kv = Unescape(argv[++i]);
      auto eq = kv.find(L'=');
      if (eq == std::wstring::npos) return 2;
      SetEnvironmentVariableW(kv.substr(0, eq).c_str(), eq + 1 < kv.size() ? kv.c_str() + eq + 1 : nullptr);
    } else if (std::wcscmp(argv[i], L"--cwd") == 0 && i + 1 < argc) {
      cwd = Unescape(argv[++i]);
    } else {
      return 2;
    }
  }
  if (i >= argc) return 2;
  std::wstring cmd;
  for (int k = i; k < argc; ++k) {
    if (!cmd.empty()) cmd.push_back(L' ');
    cmd += Quote(Unescape(argv[k]));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  double start = NowMs();
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                      &si, &pi)) {
    Out(Fmt("error CreateProcess %lu", GetLastError()));
    return 3;
  }
  Out(Fmt("pid %lu", pi.dwProcessId));
  Out(Fmt("start_ms %.1f", start));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  Out(Fmt("exit %lu", code));
  return static_cast<int>(code);
}

LRESULT CALLBACK BoxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

int PasswordBox() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = inst;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"E2EPasswordBox";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"e2e password box", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 480,
                           360, 120, nullptr, nullptr, inst, nullptr);
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD |
                              ES_AUTOHSCROLL, 10, 20, 320, 26, w, reinterpret_cast<HMENU>(100), inst, nullptr);
  if (w == nullptr || edit == nullptr) return 1;
  SetForegroundWindow(w);
  SetFocus(edit);
  Out("ready");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring cmd = argv[1];
  if (cmd == L"run") return Run(argc, argv);
  if (cmd == L"now") {
    Out(Fmt("%.1f", NowMs()));
    return 0;
  }
  if (cmd == L"password-box") return PasswordBox();
  if (cmd == L"sleep" && argc == 3) {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (cmd == L"focus") {
    HWND fg = GetForegroundWindow();
    if (fg == nullptr) {
      Out("none");
      return 1;
    }
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    DWORD tid = GetWindowThreadProcessId(fg, nullptr);
    std::wstring focus_cls = L"-";
    if (GetGUIThreadInfo(tid, &gti) && gti.hwndFocus) focus_cls = ClassOf(gti.hwndFocus);
    Out("class=" + Utf8(ClassOf(fg)) + " focus=" + Utf8(focus_cls) + " title=" + Utf8(WindowText(fg)));
    return 0;
  }
  if (cmd == L"kill" && argc == 3) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (p == nullptr || !TerminateProcess(p, 99)) {
      Out("none");
      return 1;
    }
    return 0;
  }
  if (cmd == L"mem" && argc == 3) {
    DWORD pid = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (p == nullptr) p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    FILETIME c, e, k, u;
    if (p == nullptr ||
        !GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc) ||
        !GetProcessTimes(p, &c, &e, &k, &u)) {
      Out("none");
      return 1;
    }
    auto ms = [](const FILETIME& f) {
      return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) /
             10000.0;
    };
    Out(Fmt("working_set=%zu peak_working_set=%zu private=%zu user_ms=%.1f kernel_ms=%.1f", pmc.WorkingSetSize,
            pmc.PeakWorkingSetSize, pmc.PrivateUsage, ms(u), ms(k)));
    return 0;
  }
  if (cmd == L"count" && argc == 4) {
    Out(Fmt("%zu", FindAll(argv[2], argv[3], true).size()));
    return 0;
  }
  if (cmd == L"wait-visible" && argc == 5) {
    double end = NowMs() + std::wcstod(argv[4], nullptr);
    while (NowMs() < end) {
      if (!FindAll(argv[2], argv[3], true).empty()) {
        Out(Fmt("visible_ms %.1f", NowMs()));
        return 0;
      }
      Sleep(1);
    }
    Out("none");
    return 1;
  }
  if (argc < 4) return 2;
  HWND w = FindOne(argv[2], argv[3]);
  if (w == nullptr) {
    Out("none");
    return 1;
  }
  if (cmd == L"window") {
    RECT r;
    GetWindowRect(w, &r);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    Out(Fmt("visible=%d place=", IsWindowVisible(w) ? 1 : 0) + Place(r) + Fmt(" pid=%lu", pid) +
        " class=" + Utf8(ClassOf(w)));
    return 0;
  }
  if (cmd == L"client") {
    RECT r;
    GetClientRect(w, &r);
    POINT o{0, 0};
    ClientToScreen(w, &o);
    Out(Fmt("%ld %ld %ld %ld", o.x, o.y, r.right, r.bottom));
    return 0;
  }
  if (cmd == L"child" && argc == 5) {
    HWND c = GetDlgItem(w, static_cast<int>(std::wcstol(argv[4], nullptr, 10)));
    if (c == nullptr) {
      Out("none");
      return 1;
    }
    RECT r;
    GetWindowRect(c, &r);
    Out(Fmt("visible=%d place=", IsWindowVisible(c) ? 1 : 0) + Place(r) + " text=" + Utf8(WindowText(c)));
    return 0;
  }
  if (cmd == L"text" && argc == 5) {
    HWND c = FindWindowExW(w, nullptr, Unescape(argv[4]).c_str(), nullptr);
    if (c == nullptr) {
      Out("none");
      return 1;
    }
    Out(Utf8(ControlText(c)));
    return 0;
  }
  if (cmd == L"close") return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  if (cmd == L"move" && argc == 8) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = static_cast<int>(std::wcstol(argv[4 + k], nullptr, 10));
    return SetWindowPos(w, nullptr, v[0], v[1], v[2], v[3], SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  return 2;
}
