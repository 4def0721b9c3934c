#include "config/jsontext.h"

#include <algorithm>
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

// The fixed text for a parser exception, chosen by its id alone.
const char* KindOf(int id) {
  if (id / 100 == 1) return "syntax error";  // parse_error.1xx
  if (id == 406) return "number out of range";
  return "invalid JSON";
}

}  // namespace

Text::Text(std::string_view raw) : nul_(std::string::npos) {
  if (base::ValidUTF8(raw)) {
    text_ = raw;
  } else {
    // Each invalid byte becomes U+FFFD, three bytes; where they stand is
    // kept so that error places count the input's own bytes.
    text_.reserve(raw.size() + 16);
    for (std::size_t i = 0; i < raw.size();) {
      base::DecodedRune d = base::DecodeRune(raw, i);
      if (d.rune == base::kReplacementChar && d.size == 1) {
        widened_.push_back(text_.size());
        base::AppendRune(text_, base::kReplacementChar);
      } else {
        text_.append(raw, i, d.size);
      }
      i += d.size;
    }
  }
  // Same length: an escape is rewritten as another escape.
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
        big_.push_back(ordinal);
        // The same length, so that places in error texts stay right.
        text_.replace(start, lit.size(), "0" + std::string(lit.size() - 1, ' '));
      }
      ++ordinal;
      continue;
    }
    ++i;
  }
}

bool Text::TakeNumber() {
  std::size_t ordinal = numbers_++;
  if (nextBig_ < big_.size() && big_[nextBig_] == ordinal) {
    ++nextBig_;
    return true;
  }
  return false;
}

std::size_t Text::InputOffset(std::size_t p) const {
  // Widened bytes before p each took two bytes more; an offset inside one
  // of them is its invalid byte's.
  auto after = std::lower_bound(widened_.begin(), widened_.end(), p);
  std::size_t before = static_cast<std::size_t>(after - widened_.begin());
  if (before > 0 && p < widened_[before - 1] + 3) return widened_[before - 1] - 2 * (before - 1);
  return p - 2 * before;
}

std::string Text::Place(std::size_t p) const {
  p = std::min(p, text_.size());
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + p, '\n'));
  std::size_t byte = InputOffset(p);
  std::size_t lineFeed = p == 0 ? std::string::npos : text_.rfind('\n', p - 1);
  std::size_t column = lineFeed == std::string::npos ? byte + 1 : byte - InputOffset(lineFeed);
  return "at byte " + std::to_string(byte + 1) + " (line " + std::to_string(line) + ", column " +
         std::to_string(column) + ")";
}

base::Error Text::Parse(Reader& r) {
  r.failed_ = false;
  r.errId_ = 0;
  r.errPosition_ = 0;
  numbers_ = 0;
  nextBig_ = 0;
  nlohmann::json::sax_parse(text_.begin(), text_.end(), &r, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  // The parser takes a NUL for the end of the text: an error it found before
  // reaching the NUL stands, anything else is the NUL's fault.
  if (nul_ != std::string::npos && (!r.failed_ || r.errPosition_ > nul_)) {
    return base::NewError("json: invalid character U+0000 (NUL) " + Place(nul_));
  }
  if (!r.failed_) return nullptr;
  // The position counts the bytes read, the offending one included.
  std::size_t offending = r.errPosition_ > 0 ? r.errPosition_ - 1 : 0;
  return base::NewError(std::string("json: ") + KindOf(r.errId_) + " " + Place(offending));
}

bool Reader::parse_error(std::size_t position, const std::string& /*last_token*/,
                         const nlohmann::detail::exception& ex) {
  failed_ = true;
  errId_ = ex.id;
  errPosition_ = position;
  return false;
}

}  // namespace config::jsontext
