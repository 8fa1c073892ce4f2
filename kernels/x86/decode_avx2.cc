// The AVX2 kernel of decode_yenc: 32 bytes at a time, every byte decoded
// without a branch, the dropped ones squeezed out of each group of eight by
// a shuffle of a table, as the SSSE3 kernel does for 16. Its functions carry
// their own instruction set, so the file builds for any x86-64.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"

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

// Where the bytes that stay of a group of eight come from, of the group's
// mask `keep`, as a lane of a shuffle that starts at byte `offset`.
inline long long keep_index(unsigned keep, std::uint64_t offset) {
  std::uint64_t index = 0;
  std::memcpy(&index, kKeep.index[keep], sizeof index);
  return static_cast<long long>(index + offset * 0x0101010101010101u);
}

// For a lane of 16 bytes that drops at most byte p: the shuffle that
// squeezes it out; for p = 16, a lane that drops nothing.
struct DropTable {
  unsigned char index[17][16];
};

constexpr DropTable make_drop_table() {
  DropTable table{};
  for (unsigned p = 0; p <= 16; ++p) {
    for (unsigned i = 0; i < 16; ++i) {
      table.index[p][i] = static_cast<unsigned char>(i < p        ? i
                                                     : i + 1 < 16 ? i + 1
                                                                  : 0x80);
    }
  }
  return table;
}

constexpr DropTable kDrop = make_drop_table();

__attribute__((target(KERNELS_X86_DECODE_AVX2), always_inline)) inline __m128i
drop_index(std::uint32_t dropped) {
  const auto p = static_cast<unsigned>(__builtin_ctz(dropped | 0x10000u));
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDrop.index[p]));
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
  // Most lanes drop one byte or none: one shuffle of a table each.
  const std::uint32_t low_dropped = ~keep & 0xffffu;
  const std::uint32_t high_dropped = ~keep >> 16;
  if (((low_dropped & (low_dropped - 1)) |
       (high_dropped & (high_dropped - 1))) == 0) {
    const __m256i index =
        _mm256_inserti128_si256(_mm256_castsi128_si256(drop_index(low_dropped)),
                                drop_index(high_dropped), 1);
    const __m256i packed = _mm256_shuffle_epi8(decoded, index);
    const std::size_t low_count = low_dropped != 0 ? 15 : 16;
    const std::size_t high_count = high_dropped != 0 ? 15 : 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + low_count),
                     _mm256_extracti128_si256(packed, 1));
    return to + low_count + high_count;
  }
  // Otherwise each group of eight through a table; the offsets of the
  // stores do not wait on one another.
  const unsigned k0 = keep & 0xffu;
  const unsigned k1 = keep >> 8 & 0xffu;
  const unsigned k2 = keep >> 16 & 0xffu;
  const unsigned k3 = keep >> 24;
  const __m256i index = _mm256_set_epi64x(keep_index(k3, 8), keep_index(k2, 0),
                                          keep_index(k1, 8), keep_index(k0, 0));
  const __m256i packed = _mm256_shuffle_epi8(decoded, index);
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  const std::size_t at1 = kKeep.count[k0];
  const std::size_t at2 = at1 + kKeep.count[k1];
  const std::size_t at3 = at2 + kKeep.count[k2];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at1),
                   _mm_unpackhi_epi64(low, low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at2), high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at3),
                   _mm_unpackhi_epi64(high, high));
  return to + at3 + kKeep.count[k3];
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
