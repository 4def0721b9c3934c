#include <windows.h>
#include <ntsecapi.h>

#include "base/crypto.h"

namespace base {

// RtlGenRandom (advapi32's SystemFunction036) is the system's secure random
// source without the CNG providers: under Wine, BCrypt brings in GnuTLS and
// with it some megabytes of memory for the life of the process.
bool RandomBytes(std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (!RtlGenRandom(buf, chunk)) return false;
    buf += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace base
