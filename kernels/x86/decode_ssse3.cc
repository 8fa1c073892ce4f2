// The SSSE3 kernel of decode_yenc: 16 bytes at a time, every byte decoded
// without a branch, the dropped ones squeezed out by one shuffle from the
// table of lane masks. Each function carries its own instruction set, so
// the file builds for any x86-64.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/decode_bytewise.h"
#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"
#include "kernels/x86/lane_table.h"

namespace kernels::x86 {
namespace {

// The bytes of a 16-byte vector whose bit is set in `bits`, as 0xff.
__attribute__((target(KERNELS_X86_DECODE_SSSE3), always_inline)) inline __m128i
bytes_of(unsigned bits) {
  const __m128i spread = _mm_shuffle_epi8(
      _mm_cvtsi32_si128(static_cast<int>(bits)),
      _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i select =
      _mm_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

// The 16 bytes decoded, where `escaped` is 0xff on each byte that a '='
// escapes.
__attribute__((target(KERNELS_X86_DECODE_SSSE3), always_inline)) inline __m128i
decoded_16(__m128i bytes, __m128i escaped) {
  return _mm_sub_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(42)),
                      _mm_and_si128(escaped, _mm_set1_epi8(64)));
}

// Writes the bytes of `decoded` that `keep` marks to `to`; gives the end.
__attribute__((target(KERNELS_X86_DECODE_SSSE3),
               always_inline)) inline unsigned char*
squeeze_16(__m128i decoded, unsigned keep, unsigned char* to) {
  const __m128i index =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneTable.index[keep]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_shuffle_epi8(decoded, index));
  return to + kKeep.count[keep & 0xffu] + kKeep.count[keep >> 8];
}

// The escape that the last byte of a vector of '=' (0xff on each) carries
// into the next vector, as a bit.
__attribute__((target(KERNELS_X86_DECODE_SSSE3),
               always_inline)) inline std::uint64_t
carried(__m128i equals) {
  return static_cast<unsigned>(_mm_movemask_epi8(equals)) >> 15 & 1u;
}

// Decodes the 16 bytes at `from` of which those from bit `first` on are
// new; `carry` is the bit of the first new byte when a '=' escapes it, and
// comes back as bit 0 when the last byte escapes the next.
__attribute__((target(KERNELS_X86_DECODE_SSSE3),
               always_inline)) inline unsigned char*
decode_16(const char* from, unsigned first, unsigned char* to,
          std::uint64_t& carry) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const unsigned fresh = 0xffffu << first & 0xffffu;
  const auto equals = static_cast<unsigned>(_mm_movemask_epi8(
                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')))) &
                      fresh;
  const auto crs = static_cast<unsigned>(_mm_movemask_epi8(
                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))) &
                   fresh;
  const std::uint64_t escapes = escapers(equals, carry);
  const auto escaped_bytes =
      static_cast<unsigned>((escapes << 1 | carry) & 0xffffu);
  carry = escapes >> 15;
  const unsigned keep = ~((equals | crs) & ~escaped_bytes) & fresh;

  return squeeze_16(decoded_16(bytes, bytes_of(escaped_bytes)), keep, to);
}

}  // namespace

// The last part vector is the one that ends at `last`, of which the bytes
// already decoded are masked out: nothing is read outside the input. The
// escape is carried in a local: the bytes written could be it as far as the
// compiler knows.
__attribute__((target(KERNELS_X86_DECODE_SSSE3))) unsigned char* decode_ssse3(
    const char* from, const char* last, unsigned char* to, bool& escaped) {
  constexpr std::ptrdiff_t kWidth = 16;
  if (last - from < kWidth) return decode_bytewise(from, last, to, escaped);
  // The '=' of the last vector, whose last byte escapes the next vector's
  // first.
  __m128i before = _mm_set1_epi8(static_cast<char>(escaped ? -1 : 0));
  for (; last - from >= kWidth; from += kWidth) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i equals = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='));
    const __m128i dropped =
        _mm_or_si128(equals, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    // Where no '=' or CR follows a '=', as in what encoders write, each
    // '=' escapes the byte after it: the vector of '=' one byte on. Other
    // vectors need the runs of '=' counted.
    const __m128i escapes = _mm_alignr_epi8(equals, before, 15);
    if (_mm_movemask_epi8(_mm_and_si128(escapes, dropped)) == 0) {
      const unsigned keep =
          ~static_cast<unsigned>(_mm_movemask_epi8(dropped)) & 0xffffu;
      to = squeeze_16(decoded_16(bytes, escapes), keep, to);
      before = equals;
      continue;
    }
    std::uint64_t carry = carried(before);
    to = decode_16(from, 0, to, carry);
    before = _mm_set1_epi8(static_cast<char>(carry != 0 ? -1 : 0));
  }
  std::uint64_t carry = carried(before);
  // A short rest, as most lines end, byte by byte; a longer one in the
  // vector that ends at `last`.
  if (last - from < 8) {
    escaped = carry != 0;
    return decode_bytewise(from, last, to, escaped);
  }
  const auto first = static_cast<unsigned>(kWidth - (last - from));
  carry <<= first;
  to = decode_16(last - kWidth, first, to, carry);
  escaped = carry != 0;
  return to;
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__)
