// Looking for fragments of a secret in a text the program wrote (a log, an
// error). Such texts also hold what the run made up: ports, process ids,
// times, the numbers in temporary folders' and files' names. All of those
// are decimal, so a secret searched for holds no digit: none of its runs can
// then meet a made-up number by chance, and a run found is the secret's own.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// The first run of `len` bytes of `secret` that `text` holds, or "" for
// none. A secret with a digit fails the test that asks.
inline std::string SecretRun(std::string_view text, std::string_view secret, std::size_t len = 4) {
  if (secret.find_first_of("0123456789") != std::string_view::npos) {
    ADD_FAILURE() << "secret \"" << secret << "\" holds a digit: a made-up number could match it by chance";
  }
  for (std::size_t i = 0; i + len <= secret.size(); ++i) {
    if (text.find(secret.substr(i, len)) != std::string_view::npos) return std::string(secret.substr(i, len));
  }
  return "";
}

}  // namespace testsupport
