// The few process services the core needs besides the platform layers: the
// home and temporary folders, the log file's opening and the redirection of
// the core's standard streams. sys_posix.cpp and sys_windows.cpp.
#pragma once

#include <string>

namespace app::sys {

// The user's home folder (USERPROFILE on Windows, HOME elsewhere); "" when
// unset or empty.
std::string homeDir();
// The system's temporary folder.
std::string tempDir();
// path joined with name by the platform's separator.
std::string join(const std::string& dir, const std::string& name);
// Creates dir and its missing parents (0755); errors are ignored.
void makeDirs(const std::string& dir);
// Opens path write-only for appending, creating it (0644) when missing; the
// descriptor, or -1.
int openAppend(const std::string& path);
// The core's standard output and standard error write to fd from now on.
void redirectStdStreams(int fd);
// Writes text to standard error.
void writeStderr(const std::string& text);

}  // namespace app::sys
