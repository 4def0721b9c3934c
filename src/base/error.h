// Error values: nullptr means "no error". Fixed errors are single instances
// compared by identity; a wrapping error keeps its cause, and Is() walks the chain.
#pragma once

#include <functional>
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

// text with every run of bytes that occurrences of the secrets cover
// (secrets shorter than minSize ignored; occurrences that overlap, or one
// inside another, make one run) replaced by mask(run).
std::string ReplaceSecretRuns(std::string_view text, const std::vector<std::string>& secrets,
                              std::size_t minSize, const std::function<std::string(std::string_view run)>& mask);

// text with every occurrence of each secret of at least kSecretMin bytes
// masked. The occurrences are found in the text as given and masked as one
// union: each run of bytes that some occurrence covers (occurrences that
// overlap, or one inside another, make one run) becomes its first bytes (at
// most 3, whole UTF-8 characters) followed by "…". So no part of a secret
// shows through another one's mask.
std::string MaskSecrets(std::string text, std::vector<std::string> secrets);

// err itself when its text holds none of the secrets, else an error with the
// masked text whose causes are masked the same way: a fixed error in the
// chain, whose text holds no secret, stays itself, so Is() still finds it.
Error MaskError(const Error& err, const std::vector<std::string>& secrets);

// The most bytes of an error text in the log, the settings window's hint
// line or the bubble.
inline constexpr std::size_t kErrTextMax = 1024;

// Outside text (a server's message or code, a header) as it goes into an
// error text: the secrets masked first, then cut to kErrTextMax bytes
// (ClipUTF8). Masking before the cut keeps a secret that straddles the cut
// from leaving a piece the later masking would no longer recognise.
std::string OutsideText(std::string_view text, const std::vector<std::string>& secrets = {});

// A text for one log entry or the hint line, written so that no reader of
// the log sees a line break in it: CR, LF and tab as \r, \n and \t, the
// other C0 controls, DEL and bytes that are not UTF-8 as \xNN, the C1
// controls (NEL among them) and U+2028 and U+2029 as \uNNNN, as %q writes
// them; then cut to max bytes on a character boundary (never inside an
// escape), ending in "…" when cut. Reads no further than the cut needs.
std::string OneLine(std::string_view text, std::size_t max = kErrTextMax);

// A value or an error, for operations that return both in Go style.
template <class T>
struct Result {
  T value{};
  Error err;
  bool ok() const { return err == nullptr; }
};

}  // namespace base
