// The AVX-512 VBMI2 kernel of decode_yenc: 64 bytes at a time, every byte
// decoded without a branch, the dropped ones squeezed out by a compress.
// Its functions carry their own instruction set, so the file builds for any
// x86-64; the table leaves it out without DOT_MEND_WIDE_VECTORS.
#if defined(__x86_64__) && DOT_MEND_WIDE_VECTORS

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"

namespace kernels::x86 {

// Decodes the `count` bytes of a vector that `valid` marks (all 64, or the
// first few, read through a masked load, which reads nothing past them);
// `carry` as above. With BMI, g++ does the arithmetic on the masks in
// general registers, not in mask registers at three times the cost.
__attribute__((target(KERNELS_X86_DECODE_AVX512),
               always_inline)) inline unsigned char*
decode_64(__m512i bytes, std::uint64_t valid, unsigned count, unsigned char* to,
          std::uint64_t& carry) {
  const std::uint64_t equals =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('=')) & valid;
  const std::uint64_t crs =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')) & valid;
  const std::uint64_t escapes = escapers(equals, carry);
  const std::uint64_t escaped_bytes = escapes << 1 | carry;
  carry = escapes >> (count - 1) & 1u;
  const std::uint64_t keep = ~((equals | crs) & ~escaped_bytes) & valid;
  __m512i decoded = _mm512_sub_epi8(bytes, _mm512_set1_epi8(42));
  decoded = _mm512_mask_sub_epi8(decoded, escaped_bytes, decoded,
                                 _mm512_set1_epi8(64));
  // A compress into a register and a plain store: a compressing store is
  // slow on some CPUs.
  _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, decoded));
  return to + _mm_popcnt_u64(keep);
}

__attribute__((target(KERNELS_X86_DECODE_AVX512))) unsigned char*
decode_avx512vbmi2(const char* from, const char* last, unsigned char* to,
                   bool& escaped) {
  constexpr std::ptrdiff_t kWidth = 64;
  std::uint64_t carry = escaped ? 1 : 0;
  for (; last - from >= kWidth; from += kWidth) {
    to = decode_64(_mm512_loadu_si512(from), ~std::uint64_t{0}, 64, to, carry);
  }
  if (from != last) {
    const auto count = static_cast<unsigned>(last - from);
    const std::uint64_t valid = ~std::uint64_t{0} >> (64 - count);
    to = decode_64(_mm512_maskz_loadu_epi8(valid, from), valid, count, to,
                   carry);
  }
  escaped = carry != 0;
  return to;
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__) && DOT_MEND_WIDE_VECTORS
