// The headless pump and stream redirection: the pump takes the stand-in's
// message queue (appkit/headless.h) by the same rules as the Win32 pump; the
// redirection checks that the file opens for appending and remembers the
// path, leaving the test program's own streams alone.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/runloop.h"
#include "app/runloop_headless.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "appkit/rules.h"

namespace {
std::string g_redirected;
}

extern "C" int pump(void) {
  int count = 0;
  headless::Message msg;
  while (headless::TakeMessage(&msg)) {
    if (msg.code == appkit::kWmHotkey) {
      appkit_note_hotkey(msg.code);
      ++count;
      continue;
    }
    if (msg.code == appkit::kWmQuit) break;
    headless::Dispatch(msg);
    ++count;
  }
  return count;
}

extern "C" int redirect_stdio(const char* path) {
  if (path == nullptr) return 0;
#ifdef _WIN32
  // The path is UTF-8; the C library's narrow open takes the ANSI code page.
  appkit_wchar* wide = appkit_utf8_to_wide(path);
  if (wide == nullptr) return 0;
  std::FILE* f = _wfopen(wide, L"a");
  std::free(wide);
#else
  std::FILE* f = std::fopen(path, "a");
#endif
  if (f == nullptr) return 0;
  std::fclose(f);
  g_redirected = path;
  return 1;
}

namespace headless {
std::string RedirectedStdioPath() { return g_redirected; }
void ResetRedirectedStdio() { g_redirected.clear(); }
}  // namespace headless
