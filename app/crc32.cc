#include "app/crc32.h"

#include <zlib.h>

#include "app/crc32_x86.h"
#include "app/kernel_choice.h"

namespace app {
namespace {

// zlib's own, a few GiB at a most per call, as its size is 32 bits wide.
// crc32_z is what zlib's crc32 calls through a binding of its library's
// own, made on the caller's stack at the first call; the tool's binding of
// crc32_z is made as it starts.
std::uint32_t crc32_zlib(std::uint32_t crc, const unsigned char* data,
                         std::size_t size) {
  constexpr std::size_t kMost = 1u << 30;
  for (; size > kMost; data += kMost, size -= kMost) {
    crc = static_cast<std::uint32_t>(crc32_z(crc, data, kMost));
  }
  return static_cast<std::uint32_t>(
      crc32_z(crc, data, static_cast<unsigned>(size)));
}

// Order is preference: zlib's entry, always available, must stay last or it would hide those after
// it.
constexpr CrcKernel kKernels[] = {
#if defined(__x86_64__)
#if DOT_MEND_WIDE_VECTORS
    {"vpclmulqdq", "avx512f avx512bw avx512vl vpclmulqdq sse4.1 pclmul",
     x86::has_vpclmul, x86::crc32_vpclmul},
#endif
    {"pclmulqdq", "sse4.1 pclmul", x86::has_pclmul, x86::crc32_pclmul},
#endif
    {"zlib", "", always_available, crc32_zlib},
};

}  // namespace

std::span<const CrcKernel> crc_kernels() { return kKernels; }

const CrcKernel& chosen_crc_kernel() {
  static const CrcKernel& chosen = first_available(kKernels);
  return chosen;
}

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data,
                           std::size_t size) {
  static const CrcFunction update = chosen_crc_kernel().update;
  return update(crc, data, size);
}

}  // namespace app
