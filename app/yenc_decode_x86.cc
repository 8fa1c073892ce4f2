// The x86 kernels of decode_yenc: a vector of bytes at a time, every byte
// decoded without a branch, the dropped ones squeezed out by a shuffle
// (SSSE3) or a compress (AVX-512 VBMI2). Each function carries its own
// instruction set, so the file builds for any x86-64.
#if defined(__x86_64__)

#include "app/yenc_decode_x86.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace app::x86 {
namespace {

// For each mask of the eight bytes of a half vector that stay, where they
// come from, and how many they are.
struct KeepTable {
  unsigned char index[256][8];
  unsigned char count[256];
};

constexpr KeepTable make_keep_table() {
  KeepTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char count = 0;
    for (unsigned char bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1u) != 0) table.index[mask][count++] = bit;
    }
    table.count[mask] = count;
  }
  return table;
}

constexpr KeepTable kKeep = make_keep_table();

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
__attribute__((target("ssse3"), always_inline)) inline __m128i bytes_of(
    unsigned bits) {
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
__attribute__((target("ssse3"), always_inline)) inline unsigned char* decode_16(
    const char* from, unsigned first, unsigned char* to, std::uint64_t& carry) {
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

// Byte by byte without a branch, for inputs shorter than a vector.
unsigned char* decode_bytewise(const char* from, const char* last,
                               unsigned char* to, bool& escaped_state) {
  bool escaped = escaped_state;
  for (; from < last; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    const bool plain = c != '=' && c != '\r';
    *to = static_cast<unsigned char>(c - 42 - (escaped ? 64 : 0));
    to += escaped || plain ? 1 : 0;
    escaped = !escaped && c == '=';
  }
  escaped_state = escaped;
  return to;
}

}  // namespace

bool has_ssse3() { return __builtin_cpu_supports("ssse3"); }

// The last part vector is the one that ends at `last`, of which the bytes
// already decoded are masked out: nothing is read outside the input. The
// escape is carried in a local: the bytes written could be it as far as the
// compiler knows.
__attribute__((target("ssse3"))) unsigned char* decode_ssse3(const char* from,
                                                             const char* last,
                                                             unsigned char* to,
                                                             bool& escaped) {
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

#if DOT_MEND_WIDE_VECTORS

bool has_avx512vbmi2() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

// Decodes the `count` bytes of a vector that `valid` marks (all 64, or the
// first few, read through a masked load, which reads nothing past them);
// `carry` as above. With BMI, g++ does the arithmetic on the masks in
// general registers, not in mask registers at three times the cost.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2"),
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

__attribute__((
    target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2"))) unsigned char*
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

#endif  // DOT_MEND_WIDE_VECTORS

}  // namespace app::x86

#endif  // defined(__x86_64__)
