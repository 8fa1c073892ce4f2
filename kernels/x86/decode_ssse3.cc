// The SSSE3 kernel of decode_yenc: 16 bytes at a time, every byte decoded
// without a branch, the dropped ones squeezed out by a shuffle. Each
// function carries its own instruction set, so the file builds for any
// x86-64.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/decode_bytewise.h"
#include "kernels/x86/decode.h"
#include "kernels/x86/features.h"

namespace kernels::x86 {
namespace {

// For a vector whose only '=' is byte p (not the last): the shuffle that
// drops byte p, and the 64 more that byte p + 1, the escaped one, loses;
// for p = 16, a vector without '=', neither.
struct OneEscapeTable {
  unsigned char drop[17][16];
  unsigned char minus[17][16];
};

constexpr OneEscapeTable make_one_escape_table() {
  OneEscapeTable table{};
  for (unsigned p = 0; p <= 16; ++p) {
    for (unsigned i = 0; i < 16; ++i) {
      table.drop[p][i] = static_cast<unsigned char>(i < p        ? i
                                                    : i + 1 < 16 ? i + 1
                                                                 : 0x80);
      table.minus[p][i] = i == p + 1 ? 64 : 0;
    }
  }
  return table;
}

constexpr OneEscapeTable kOneEscape = make_one_escape_table();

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

  const __m128i decoded =
      _mm_sub_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(42)),
                   _mm_and_si128(bytes_of(escaped_bytes), _mm_set1_epi8(64)));
  const unsigned low = keep & 0xffu;
  const unsigned high = keep >> 8;
  const __m128i index = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep.index[low])),
      _mm_add_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep.index[high])),
          _mm_set1_epi8(8)));
  const __m128i packed = _mm_shuffle_epi8(decoded, index);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  to += kKeep.count[low];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                   _mm_unpackhi_epi64(packed, packed));
  return to + kKeep.count[high];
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
  std::uint64_t carry = escaped ? 1 : 0;
  for (; last - from >= kWidth; from += kWidth) {
    // Most vectors hold no '=' and no CR, most others one '=' alone: both
    // go through one shuffle of a table, without a branch between them.
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto equals = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))));
    const auto crs = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    if ((carry | crs | (equals & (equals - 1)) | (equals & 0x8000u)) == 0) {
      const auto p = static_cast<unsigned>(__builtin_ctz(equals | 0x10000u));
      const __m128i decoded = _mm_sub_epi8(
          _mm_sub_epi8(bytes, _mm_set1_epi8(42)),
          _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(kOneEscape.minus[p])));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(to),
          _mm_shuffle_epi8(decoded,
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                               kOneEscape.drop[p]))));
      to += kWidth - (equals != 0 ? 1 : 0);
      continue;
    }
    to = decode_16(from, 0, to, carry);
  }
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
