#include "base/error.h"

#include <algorithm>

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

std::string MaskSecrets(std::string text, std::vector<std::string> secrets) {
  std::erase_if(secrets, [](const std::string& s) { return s.size() < kSecretMin; });
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    std::size_t keep = 3;
    // Back up to the start of a UTF-8 sequence.
    while (keep > 0 && (static_cast<unsigned char>(secret[keep]) & 0xC0) == 0x80) --keep;
    const std::string mask = secret.substr(0, keep) + "…";
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size())) {
      text.replace(at, secret.size(), mask);
    }
  }
  return text;
}

Error MaskError(const Error& err, const std::vector<std::string>& secrets) {
  if (!err) return err;
  std::string masked = MaskSecrets(err->Text(), secrets);
  if (masked == err->Text()) return err;
  return NewError(std::move(masked));
}

}  // namespace base
