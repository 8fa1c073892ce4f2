#include "kernels/crc32.h"

#include <zlib.h>

#include "kernels/arm/crc32.h"
#include "kernels/arm/features.h"
#include "kernels/forced_choice.h"
#include "kernels/x86/crc32.h"
#include "kernels/x86/features.h"

namespace kernels {
namespace {

constexpr CrcKernel kKernels[] = {
#if defined(__x86_64__) && DOT_MEND_X86_KERNELS
#if DOT_MEND_WIDE_VECTORS
    {"vpclmulqdq512", KERNELS_X86_CRC_VPCLMUL512, x86::crc32_vpclmul512},
#endif
#if DOT_MEND_AVX2
    {"vpclmulqdq256", KERNELS_X86_CRC_VPCLMUL256, x86::crc32_vpclmul256},
#endif
    {"pclmulqdq", KERNELS_X86_CRC_PCLMUL, x86::crc32_pclmul},
#elif defined(__aarch64__)
    {"pmull", KERNELS_ARM_CRC_PMULL, arm::crc32_pmull},
    {"crc32", KERNELS_ARM_CRC_CRC32, arm::crc32_crc32},
#endif
    {"zlib", "", crc32_zlib},
};

// The kernel that the run calls: the CPU's first, or one a test forced.
const CrcKernel*& chosen() {
  static const CrcKernel* kernel = &first_available(kKernels);
  return kernel;
}

}  // namespace

// crc32_z, which takes a size of any width; zlib's crc32 reaches it through
// a lazy binding of zlib's own, made on the caller's stack at the first call,
// where the tool's binding of crc32_z is made as it starts.
std::uint32_t crc32_zlib(std::uint32_t crc, const unsigned char* data,
                         std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

std::span<const CrcKernel> crc_kernels() { return kKernels; }

const CrcKernel& chosen_crc_kernel() { return *chosen(); }

void force_crc_kernel(const CrcKernel& kernel) { chosen() = &kernel; }

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data,
                           std::size_t size) {
  return chosen()->run(crc, data, size);
}

}  // namespace kernels
