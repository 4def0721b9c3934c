#include "base/error.h"

#include <algorithm>

#include "base/utf8.h"

namespace base {

Error NewError(std::string text) { return std::make_shared<const ErrorValue>(std::move(text), nullptr); }

Error Wrap(std::string_view format, Error cause) {
  std::string text(format);
  if (auto at = text.find("%w"); at != std::string::npos) {
    text.replace(at, 2, ErrorText(cause));
  }
  return std::make_shared<const ErrorValue>(std::move(text), std::move(cause));
}

bool Is(const Error& err, const Error& target) {
  for (const ErrorValue* e = err.get(); e != nullptr; e = e->Cause().get()) {
    if (e == target.get()) return true;
  }
  return err == nullptr && target == nullptr;
}

std::string ErrorText(const Error& err) { return err ? err->Text() : std::string(); }

std::string ReplaceSecretRuns(std::string_view text, const std::vector<std::string>& secrets,
                              std::size_t minSize, const std::function<std::string(std::string_view run)>& mask) {
  // Every occurrence of every secret, overlapping ones included, as a byte
  // range of the text.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const std::string& secret : secrets) {
    if (secret.empty() || secret.size() < minSize) continue;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1)) {
      spans.emplace_back(at, at + secret.size());
    }
  }
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end());
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t start = spans[i].first;
    std::size_t end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text, done, start - done);
    out.append(mask(text.substr(start, end - start)));
    done = end;
  }
  out.append(text, done, std::string_view::npos);
  return out;
}

std::string MaskSecrets(std::string text, std::vector<std::string> secrets) {
  return ReplaceSecretRuns(text, secrets, kSecretMin, [](std::string_view run) {
    // The run keeps its first bytes, backed up to the start of a character
    // (a run is at least kSecretMin bytes long).
    std::size_t keep = 3;
    while (keep > 0 && (static_cast<unsigned char>(run[keep]) & 0xC0) == 0x80) --keep;
    return std::string(run.substr(0, keep)) + "…";
  });
}

Error MaskError(const Error& err, const std::vector<std::string>& secrets) {
  if (!err) return err;
  std::string masked = MaskSecrets(err->Text(), secrets);
  if (masked == err->Text()) return err;
  return std::make_shared<const ErrorValue>(std::move(masked), MaskError(err->Cause(), secrets));
}

std::string OutsideText(std::string_view text, const std::vector<std::string>& secrets) {
  return ClipUTF8(MaskSecrets(std::string(text), secrets), kErrTextMax);
}

namespace {

// Whether a character beyond ASCII ends a line for some reader of the log:
// the C1 controls (NEL among them) for readers of Latin-1 or Unicode, U+2028
// and U+2029 for readers that follow Unicode's line separators.
bool BreaksALine(char32_t r) { return (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029; }

}  // namespace

std::string OneLine(std::string_view text, std::size_t max) {
  constexpr std::string_view kEllipsis = "…";
  const std::size_t room = max > kEllipsis.size() ? max - kEllipsis.size() : 0;
  static const char kHex[] = "0123456789abcdef";
  auto hex = [](std::string& out, char32_t v, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 15]);
  };
  std::string out;
  std::size_t fit = 0;  // the length of out at the last piece that left room for "…"
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const DecodedRune d = c < 0x80 ? DecodedRune{c, 1} : DecodeRune(text, i);
    if (c < 0x20) {
      out.push_back('\\');
      switch (c) {
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
          out.push_back('x');
          hex(out, c, 2);
      }
    } else if (c == 0x7F || (d.rune == kReplacementChar && d.size == 1)) {
      // DEL, and a byte that is not UTF-8 (a lone 0x85 is NEL in Latin-1).
      out += "\\x";
      hex(out, c, 2);
    } else if (BreaksALine(d.rune)) {
      out += "\\u";
      hex(out, d.rune, 4);
    } else {
      out.append(text, i, d.size);
    }
    i += d.size;
    if (out.size() > max) {
      out.resize(fit);
      out.append(kEllipsis);
      return out;
    }
    if (out.size() <= room) fit = out.size();
  }
  return out;
}

}  // namespace base
