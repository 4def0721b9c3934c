// Error values: nullptr means "no error". Fixed errors are single instances
// compared by identity; a wrapping error keeps its cause, and Is() walks the chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class ErrorValue;
using Error = std::shared_ptr<const ErrorValue>;

class ErrorValue {
 public:
  ErrorValue(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  const std::string& Text() const { return text_; }
  const Error& Cause() const { return cause_; }

 private:
  std::string text_;
  Error cause_;
};

// A new error with a fixed text. Keep the result to compare by identity.
Error NewError(std::string text);

// Wraps cause: the text is format with its first "%w" replaced by the cause's
// text (format without "%w" is used as it is). A null cause gives a plain error.
Error Wrap(std::string_view format, Error cause);

// True when err or any error it wraps is target (identity, not text).
bool Is(const Error& err, const Error& target);

// The error's text, or "" for no error.
std::string ErrorText(const Error& err);

// Secrets shorter than this are left as they are: masking them would hide
// ordinary words of an error text.
inline constexpr std::size_t kSecretMin = 8;

// text with every occurrence of each secret of at least kSecretMin bytes
// replaced by its mask: its first bytes (at most 3, whole UTF-8 characters)
// followed by "…". Longer secrets are masked first, so that one never shows
// through another that it contains.
std::string MaskSecrets(std::string text, std::vector<std::string> secrets);

// err itself when its text holds none of the secrets, else a plain error
// with the masked text (the cause, which holds them too, is dropped).
Error MaskError(const Error& err, const std::vector<std::string>& secrets);

// A value or an error, for operations that return both in Go style.
template <class T>
struct Result {
  T value{};
  Error err;
  bool ok() const { return err == nullptr; }
};

}  // namespace base
