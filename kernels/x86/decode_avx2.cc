// The AVX2 kernel of decode_yenc: 64 bytes a step, every byte decoded
// without a branch, the dropped ones squeezed out of each 16-byte lane by
// one shuffle from a table. Its functions carry their own instruction set, so
// the file builds for any x86-64.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"
#include "kernels/x86/lane_table.h"

namespace kernels::x86 {
namespace {

// The bytes of a 32-byte vector whose bit is set in `bits`, as 0xff.
__attribute__((target(KERNELS_X86_DECODE_AVX2), always_inline)) inline __m256i
bytes_of(std::uint32_t bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                       2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i select =
      _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

// The 32 bytes decoded, where `escaped` is 0xff on each byte that a '='
// escapes.
__attribute__((target(KERNELS_X86_DECODE_AVX2), always_inline)) inline __m256i
decoded_32(__m256i bytes, __m256i escaped) {
  return _mm256_sub_epi8(_mm256_sub_epi8(bytes, _mm256_set1_epi8(42)),
                         _mm256_and_si256(escaped, _mm256_set1_epi8(64)));
}

// Writes the bytes of `decoded` that `keep` marks to `to`; gives the end.
__attribute__((target(KERNELS_X86_DECODE_AVX2),
               always_inline)) inline unsigned char*
squeeze_32(__m256i decoded, std::uint32_t keep, unsigned char* to) {
  // One lane's mask, 16 bits, picks its shuffle.
  const unsigned k0 = keep & 0xffffu;
  const unsigned k1 = keep >> 16;
  const __m256i index = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(
          reinterpret_cast<const __m128i*>(kLaneTable.index[k0]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneTable.index[k1])),
      1);
  const __m256i packed = _mm256_shuffle_epi8(decoded, index);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + __builtin_popcount(k0)),
                   _mm256_extracti128_si256(packed, 1));
  return to + __builtin_popcount(keep);
}

__attribute__((target(KERNELS_X86_DECODE_AVX2),
               always_inline)) inline std::uint32_t
bytes_equal(__m256i bytes, char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// A '=' that ended the bytes decoded so far and escapes the next: as a bit,
// and as the last byte (0xff) of a vector.
struct Carry {
  std::uint64_t bit;
  __m256i vector;
};

// The vector `equals` (0xff on each '=') one byte on, the last byte of
// `before` first: 0xff on each byte after a '='.
__attribute__((target(KERNELS_X86_DECODE_AVX2), always_inline)) inline __m256i
after(__m256i equals, __m256i before) {
  return _mm256_alignr_epi8(
      equals, _mm256_permute2x128_si256(equals, before, 0x03), 15);
}

// Decodes the 64 bytes at `from`. Where no '=' or CR follows a '=', as in
// what encoders write, each '=' escapes the byte after it, and the bytes it
// escapes are the vector of '=' one byte on; only other blocks need the
// runs of '=' counted.
__attribute__((target(KERNELS_X86_DECODE_AVX2),
               always_inline)) inline unsigned char*
decode_64(const char* from, unsigned char* to, Carry& carry) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
  const __m256i low_equals = _mm256_cmpeq_epi8(low, _mm256_set1_epi8('='));
  const __m256i high_equals = _mm256_cmpeq_epi8(high, _mm256_set1_epi8('='));
  const std::uint64_t equals =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(low_equals)) |
      std::uint64_t{
          static_cast<std::uint32_t>(_mm256_movemask_epi8(high_equals))}
          << 32;
  const std::uint64_t crs =
      bytes_equal(low, '\r') | std::uint64_t{bytes_equal(high, '\r')} << 32;
  std::uint64_t escaped_bytes = equals << 1 | carry.bit;
  __m256i low_escaped;
  __m256i high_escaped;
  if ((escaped_bytes & (equals | crs)) == 0) {
    low_escaped = after(low_equals, carry.vector);
    high_escaped = after(high_equals, low_equals);
    carry = {equals >> 63, high_equals};
  } else {
    const std::uint64_t escapes = escapers(equals, carry.bit);
    escaped_bytes = escapes << 1 | carry.bit;
    low_escaped = bytes_of(static_cast<std::uint32_t>(escaped_bytes));
    high_escaped = bytes_of(static_cast<std::uint32_t>(escaped_bytes >> 32));
    const std::uint64_t bit = escapes >> 63;
    carry = {bit, _mm256_set1_epi8(static_cast<char>(-bit))};
  }
  // Every step is squeezed, also one that drops nothing: about a third of
  // the steps of real lines hold no '=', and a branch on that is guessed
  // wrong so often that it doubled the decoder's time in the run (a loop
  // over one block hides this: the predictor learns the block).
  const std::uint64_t keep = ~((equals | crs) & ~escaped_bytes);
  to = squeeze_32(decoded_32(low, low_escaped),
                  static_cast<std::uint32_t>(keep), to);
  return squeeze_32(decoded_32(high, high_escaped),
                    static_cast<std::uint32_t>(keep >> 32), to);
}

// Decodes the 32 bytes at `from` of which those from bit `first` on are
// new; `carry` is the bit of the first new byte when a '=' escapes it, and
// comes back as bit 0 when the last byte escapes the next.
__attribute__((target(KERNELS_X86_DECODE_AVX2),
               always_inline)) inline unsigned char*
decode_32(const char* from, unsigned first, unsigned char* to,
          std::uint64_t& carry) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const std::uint32_t fresh = ~std::uint32_t{0} << first;
  const std::uint32_t equals = bytes_equal(bytes, '=') & fresh;
  const std::uint32_t crs = bytes_equal(bytes, '\r') & fresh;
  const std::uint64_t escapes = escapers(equals, carry);
  const auto escaped_bytes = static_cast<std::uint32_t>(escapes << 1 | carry);
  carry = escapes >> 31;
  const std::uint32_t keep = ~((equals | crs) & ~escaped_bytes) & fresh;
  return squeeze_32(decoded_32(bytes, bytes_of(escaped_bytes)), keep, to);
}

}  // namespace

// Inputs shorter than a vector go to the SSSE3 kernel, which every CPU
// with AVX2 runs; the last part vector is the one that ends at `last`, of
// which the bytes already decoded are masked out: nothing is read outside
// the input. The escape is carried in a local: the bytes written could be
// it as far as the compiler knows.
__attribute__((target(KERNELS_X86_DECODE_AVX2))) unsigned char* decode_avx2(
    const char* from, const char* last, unsigned char* to, bool& escaped) {
  constexpr std::ptrdiff_t kWidth = 32;
  if (last - from < kWidth) return decode_ssse3(from, last, to, escaped);
  std::uint64_t carry = escaped ? 1 : 0;
  Carry carried{carry, _mm256_set1_epi8(static_cast<char>(-carry))};
  for (; last - from >= 2 * kWidth; from += 2 * kWidth) {
    to = decode_64(from, to, carried);
  }
  carry = carried.bit;
  if (last - from >= kWidth) {
    to = decode_32(from, 0, to, carry);
    from += kWidth;
  }
  if (from != last) {
    const auto first = static_cast<unsigned>(kWidth - (last - from));
    carry <<= first;
    to = decode_32(last - kWidth, first, to, carry);
  }
  escaped = carry != 0;
  return to;
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__)
