/*
 * Windows versions of the process services, which work in UTF-16 at the system calls and UTF-8
 * everywhere else. Narrow and Widen convert between the two, and an empty or failed conversion
 * gives an empty string. The home folder comes from USERPROFILE, the temporary folder from
 * GetTempPathW, and paths join with a backslash.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/sys.h"

namespace app::sys {
namespace {

// n is a count of wide characters without a terminator, so the result holds no trailing NUL.
std::string Narrow(const wchar_t* w, int n) {
  if (n <= 0) return "";
  int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return "";
  std::string s(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  return s;
}

std::wstring Widen(const std::string& s) {
  if (s.empty()) return L"";
  int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (len <= 0) return L"";
  std::wstring w(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), len);
  return w;
}

}  // namespace

std::string homeDir() {
  // With no buffer the call returns the size needed including the terminator; the second call
  // returns the length without it, which Narrow then converts.
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(L"USERPROFILE", buf.data(), n);
  return Narrow(buf.data(), static_cast<int>(n));
}

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A result above the buffer's size is the size that would be needed, so both that and a failure
  // fall back to the current folder.
  if (n == 0 || n > MAX_PATH + 1) return ".";
  // GetTempPathW ends the folder with a separator; the folder is named without it.
  if (n > 3 && buf[n - 1] == L'\\') --n;
  return Narrow(buf, static_cast<int>(n));
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

void makeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Widen(dir)), ec);
}

int openAppend(const std::string& path) {
  std::wstring w = Widen(path);
  // A path that does not convert opens nothing and reports -1.
  if (w.empty()) return -1;
  return _wopen(w.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void redirectStdStreams(int fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  _dup2(fd, 1);
  _dup2(fd, 2);
}

void writeStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace app::sys
