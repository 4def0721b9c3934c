// UTF-8 decoding, the Unicode White_Space set, trimming and word splitting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;     // kReplacementChar for an invalid byte
  std::size_t size;  // bytes taken: 1 to 4; an invalid byte is taken alone
};

// Decodes the code point starting at s[i] (i < s.size()). Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are invalid, and
// each invalid byte decodes to one U+FFFD of size 1.
DecodedRune DecodeRune(std::string_view s, std::size_t i);

// All code points of s, invalid bytes as U+FFFD each.
std::u32string DecodeAll(std::string_view s);

// Appends the UTF-8 form of r (invalid values as U+FFFD).
void AppendRune(std::string& out, char32_t r);
std::string EncodeAll(std::u32string_view runes);

// True when s is well-formed UTF-8.
bool ValidUTF8(std::string_view s);

// The number of code points (invalid bytes count one each).
std::size_t RuneCount(std::string_view s);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t r);

// s without leading and trailing White_Space.
std::string_view TrimSpace(std::string_view s);

// The runs of s between White_Space (empty list for a blank text).
std::vector<std::string_view> Fields(std::string_view s);

// s when it has at most max bytes; else its longest start of whole
// characters that leaves room for "…", followed by "…" (so at most max bytes
// in all; max below 3 gives just "…").
std::string ClipUTF8(std::string_view s, std::size_t max);

// s with each ASCII letter lower-cased (other bytes unchanged).
std::string AsciiLower(std::string_view s);

// UTF-16 conversion (invalid UTF-8 bytes become U+FFFD; unpaired surrogates in
// UTF-16 input become U+FFFD).
std::u16string ToUTF16(std::string_view s);
std::string FromUTF16(std::u16string_view s);

}  // namespace base
