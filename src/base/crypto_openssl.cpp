#include <openssl/rand.h>

#include <climits>

#include "base/crypto.h"

namespace base {

bool RandomBytes(std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    int chunk = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    if (RAND_bytes(buf, chunk) != 1) return false;
    buf += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace base
