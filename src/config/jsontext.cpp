#include "config/jsontext.h"

#include <cmath>
#include <cstdlib>

#include "base/json.h"
#include "base/utf8.h"

namespace config::jsontext {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when s is a whole JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (IsDigit(s[i])) {
    while (i < s.size() && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  return i == s.size();
}

// True when the parser would read the number literal s as an infinite double.
bool Overflows(std::string_view s) {
  // Integers that fit 64 bits are read as integers; anything else goes
  // through strtod, as in the parser.
  bool integer = s.find_first_of(".eE") == std::string_view::npos;
  if (integer && s.size() < 20) return false;
  std::string copy(s);
  double v = std::strtod(copy.c_str(), nullptr);
  return std::isinf(v);
}

std::string StripTag(std::string what) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (!what.empty() && what[0] == '[') {
    if (auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

}  // namespace

Text::Text(std::string_view raw) : nul_(std::string::npos) {
  text_ = base::ValidUTF8(raw) ? std::string(raw) : base::EncodeAll(base::DecodeAll(raw));
  base::ReplaceLoneSurrogateEscapes(text_);

  // One pass over the text, tracking strings, to find what the parser would
  // get wrong: a NUL outside a string, and numbers beyond a double's range.
  std::size_t ordinal = 0;
  const std::size_t n = text_.size();
  for (std::size_t i = 0; i < n;) {
    char c = text_[i];
    if (c == '"') {
      for (++i; i < n && text_[i] != '"'; ++i) {
        if (text_[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c == '\0') {
      if (nul_ == std::string::npos) nul_ = i;
      ++i;
      continue;
    }
    if (c == '-' || IsDigit(c)) {
      std::size_t start = i;
      while (i < n && (IsDigit(text_[i]) || text_[i] == '-' || text_[i] == '+' || text_[i] == '.' ||
                       text_[i] == 'e' || text_[i] == 'E')) {
        ++i;
      }
      std::string_view lit(text_.data() + start, i - start);
      // A run that is not one whole number makes the text invalid; the
      // parser reports it, so the count of numbers no longer matters.
      if (!IsJsonNumber(lit)) continue;
      if (Overflows(lit)) {
        big_.emplace_back(ordinal, std::string(lit));
        // The same length, so that positions in error texts stay right.
        text_.replace(start, lit.size(), "0" + std::string(lit.size() - 1, ' '));
      }
      ++ordinal;
      continue;
    }
    ++i;
  }
}

bool Text::TakeNumber(std::string* literal) {
  std::size_t ordinal = numbers_++;
  if (nextBig_ < big_.size() && big_[nextBig_].first == ordinal) {
    *literal = big_[nextBig_++].second;
    return true;
  }
  return false;
}

base::Error Text::Parse(Reader& r) {
  r.syntaxErr_ = nullptr;
  numbers_ = 0;
  nextBig_ = 0;
  nlohmann::json::sax_parse(text_.begin(), text_.end(), &r, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  // The parser takes a NUL for the end of the text: an error it found before
  // reaching the NUL stands, anything else is the NUL's fault.
  if (r.syntaxErr_ && (nul_ == std::string::npos || r.errPosition_ <= nul_)) return r.syntaxErr_;
  if (nul_ != std::string::npos) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < nul_; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return base::NewError("json: parse error at line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": invalid character U+0000 (NUL)");
  }
  return r.syntaxErr_;
}

bool Reader::parse_error(std::size_t position, const std::string& last_token,
                         const nlohmann::detail::exception& ex) {
  std::string what = StripTag(ex.what());
  // The parser quotes the token it last read, which may be part of a key or
  // a token: the text keeps the position and the reason, never the input.
  const std::string quoted = "; last read: '" + last_token + "'";
  if (auto at = what.find(quoted); at != std::string::npos) {
    what.erase(at, quoted.size());
  } else if (auto cut = what.find("; last read: '"); cut != std::string::npos) {
    // Not the token as expected: drop everything from the quote on.
    what.erase(cut);
  }
  syntaxErr_ = base::NewError("json: " + what);
  errPosition_ = position;
  return false;
}

}  // namespace config::jsontext
