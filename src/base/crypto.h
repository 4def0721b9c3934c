// SHA-256 (portable code of our own) and a cryptographically secure random
// source (OpenSSL's libcrypto on Linux, RtlGenRandom on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

// Lower-case hexadecimal of bytes.
std::string HexLower(const std::uint8_t* data, std::size_t n);

// Fills buf with secure random bytes; false when the source fails.
bool RandomBytes(std::uint8_t* buf, std::size_t n);

}  // namespace base
