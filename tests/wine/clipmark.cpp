// Puts a text on the Windows clipboard the way a password manager does:
// beside the Unicode text it adds a registered format that tells clipboard
// monitors to leave the content alone.
//   clipmark.exe [--format NAME | --plain] TEXT
// The default format is "ExcludeClipboardContentFromMonitorProcessing";
// --plain copies the text alone (the control case of a test). Exits 0 when
// the clipboard holds the text, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool SetBlock(UINT format, const void* data, std::size_t bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return false;
  void* p = GlobalLock(block);
  if (p == nullptr) {
    GlobalFree(block);
    return false;
  }
  if (bytes != 0) std::memcpy(p, data, bytes);
  GlobalUnlock(block);
  if (SetClipboardData(format, block) == nullptr) {
    GlobalFree(block);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring format = L"ExcludeClipboardContentFromMonitorProcessing";
  bool plain = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--plain") == 0) {
      plain = true;
    } else if (std::wcscmp(argv[i], L"--format") == 0 && i + 1 < argc) {
      format = argv[++i];
    } else {
      break;
    }
  }
  if (i != argc - 1) {
    std::fwprintf(stderr, L"usage: clipmark.exe [--format NAME | --plain] TEXT\n");
    return 2;
  }
  std::wstring text = argv[i];

  // Another program may hold the clipboard open for a moment.
  bool open = false;
  for (int tries = 0; tries < 50 && !open; ++tries) {
    open = OpenClipboard(nullptr) != 0;
    if (!open) Sleep(20);
  }
  if (!open) return 1;
  bool ok = EmptyClipboard() != 0;
  if (ok && !plain) {
    // Password managers put a DWORD 0 under the marker format.
    UINT marker = RegisterClipboardFormatW(format.c_str());
    DWORD zero = 0;
    ok = marker != 0 && SetBlock(marker, &zero, sizeof zero);
  }
  if (ok) ok = SetBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  CloseClipboard();
  return ok ? 0 : 1;
}
