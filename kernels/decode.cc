#include "kernels/decode.h"

#include <experimental/simd>

#include "kernels/arm/decode.h"
#include "kernels/arm/features.h"
#include "kernels/decode_bytewise.h"
#include "kernels/forced_choice.h"
#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"

namespace kernels {
namespace {

namespace simd = std::experimental;
using Bytes = simd::native_simd<unsigned char>;
constexpr unsigned char kEquals = '=';
constexpr unsigned char kCr = '\r';
constexpr unsigned char k42 = 42;

// The portable decoder: a vector of the standard library's data-parallel
// types at a time, and one that holds a '=' or a CR, or follows a '=',
// byte by byte. On locals only: the bytes written could be anything as far
// as the compiler knows.
unsigned char* decode_plain(const char* from, const char* last,
                            unsigned char* to, bool& escaped_state) {
  bool escaped = escaped_state;
  // On locals: the bytes written could be `escaped` as far as the compiler
  // knows.
  const auto bytewise = [&escaped, &to](const char* at, const char* end) {
    to = decode_bytewise(at, end, to, escaped);
  };
  constexpr auto kWidth = static_cast<std::ptrdiff_t>(Bytes::size());
  const Bytes equals(kEquals);
  const Bytes cr(kCr);
  const Bytes minus(k42);
  for (; last - from >= kWidth; from += kWidth) {
    const Bytes bytes(reinterpret_cast<const unsigned char*>(from),
                      simd::element_aligned);
    if (escaped || simd::any_of(bytes == equals || bytes == cr)) {
      bytewise(from, from + kWidth);
      continue;
    }
    const Bytes decoded = bytes - minus;
    decoded.copy_to(to, simd::element_aligned);
    to += kWidth;
  }
  bytewise(from, last);
  escaped_state = escaped;
  return to;
}

constexpr DecodeKernel kKernels[] = {
#if defined(__x86_64__) && DOT_MEND_X86_KERNELS
#if DOT_MEND_WIDE_VECTORS
    {"avx512vbmi2", KERNELS_X86_DECODE_AVX512, x86::decode_avx512vbmi2},
#endif
#if DOT_MEND_AVX2
    {"avx2", KERNELS_X86_DECODE_AVX2, x86::decode_avx2},
#endif
    {"ssse3", KERNELS_X86_DECODE_SSSE3, x86::decode_ssse3},
#elif defined(__aarch64__)
    {"neon", KERNELS_ARM_DECODE_NEON, arm::decode_neon},
#endif
    {"plain", "", decode_plain},
};

// The kernel that the run calls: the CPU's first, or one a test forced.
const DecodeKernel*& chosen() {
  static const DecodeKernel* kernel = &first_available(kKernels);
  return kernel;
}

}  // namespace

std::span<const DecodeKernel> decode_kernels() { return kKernels; }

const DecodeKernel& chosen_decode_kernel() { return *chosen(); }

void force_decode_kernel(const DecodeKernel& kernel) { chosen() = &kernel; }

unsigned char* decode_yenc(const char* from, const char* last,
                           unsigned char* to, bool& escaped) {
  return chosen()->run(from, last, to, escaped);
}

}  // namespace kernels
