// The NEON kernel of decode_yenc: 64 bytes at a time, every byte decoded
// without a branch, the dropped ones squeezed out by table lookups (TBL)
// of eight bytes each.
// NEON is part of every aarch64 CPU that Linux runs on; the table still asks
// the system, as for any other kernel.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/arm/decode.h"
#include "kernels/arm/features.h"
#include "kernels/decode_bytewise.h"
// escapers(): arithmetic on masks of bits, the same for every instruction
// set.
#include "kernels/x86/decode.h"

namespace kernels::arm {
namespace {

// For each mask of the eight bytes of a half vector that stay, where they
// come from, `from` being the half's first byte; and how many they are.
// Three tables apart, so that each lookup is a base address and an index.
struct KeepIndex {
  unsigned char at[256][8];
};
struct KeepCount {
  unsigned char at[256];
};

constexpr KeepIndex make_keep_index(unsigned char from) {
  KeepIndex table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned count = 0;
    for (unsigned char bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1u) != 0) {
        table.at[mask][count++] = static_cast<unsigned char>(from + bit);
      }
    }
  }
  return table;
}

constexpr KeepCount make_keep_count() {
  KeepCount table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    table.at[mask] = static_cast<unsigned char>(std::popcount(mask));
  }
  return table;
}

constexpr KeepIndex kKeepLow = make_keep_index(0);
constexpr KeepIndex kKeepHigh = make_keep_index(8);
constexpr KeepCount kKeepCount = make_keep_count();

constexpr uint8x16_t kBitOfByte = {1, 2, 4, 8, 16, 32, 64, 128,
                                   1, 2, 4, 8, 16, 32, 64, 128};

// A bit for each byte of the comparisons `equals` and `crs` (each byte 0xff
// or 0; the first byte the lowest bit): the '=' bytes in bits 0 to 15, the
// CRs in bits 16 to 31. Three pairwise adds gather both.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline std::uint32_t
bits_of(uint8x16_t equals, uint8x16_t crs) {
  uint8x16_t sums =
      vpaddq_u8(vandq_u8(equals, kBitOfByte), vandq_u8(crs, kBitOfByte));
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
}

// The bytes of a 16-byte vector whose bit is set in `bits`, as 0xff.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline uint8x16_t
bytes_of(unsigned bits) {
  const uint8x16_t spread =
      vcombine_u8(vdup_n_u8(static_cast<std::uint8_t>(bits)),
                  vdup_n_u8(static_cast<std::uint8_t>(bits >> 8)));
  return vtstq_u8(spread, kBitOfByte);
}

// A bit for each of the 64 bytes at `bytes`, the first byte the lowest bit:
// in the first 64 bits those that equal `first`, in the last 64 those that
// equal `second`. Seven pairwise adds gather the eight comparisons.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline uint64x2_t
bits_of_64(const uint8x16x4_t& bytes, unsigned char first,
           unsigned char second) {
  const auto marked = [&bytes](int i, unsigned char c) {
    return vandq_u8(vceqq_u8(bytes.val[i], vdupq_n_u8(c)), kBitOfByte);
  };
  const uint8x16_t firsts =
      vpaddq_u8(vpaddq_u8(marked(0, first), marked(1, first)),
                vpaddq_u8(marked(2, first), marked(3, first)));
  const uint8x16_t seconds =
      vpaddq_u8(vpaddq_u8(marked(0, second), marked(1, second)),
                vpaddq_u8(marked(2, second), marked(3, second)));
  return vreinterpretq_u64_u8(vpaddq_u8(firsts, seconds));
}

// For each of the four 16-byte vectors of a 64-bit mask, the lookup that
// spreads its two bytes over the vector's halves.
constexpr uint8x16_t kSpread[4] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5},
    {6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
};

// Decodes the 16 bytes `bytes` whose escaped ones `escaped` marks (as 0xff)
// and writes those that `keep` marks, in order, to `to`.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline unsigned char*
squeeze_16(uint8x16_t bytes, uint8x16_t escaped, unsigned keep,
           unsigned char* to) {
  const uint8x16_t decoded =
      vsubq_u8(bytes, vbslq_u8(escaped, vdupq_n_u8(42 + 64), vdupq_n_u8(42)));
  const unsigned low = keep & 0xffu;
  const unsigned high = keep >> 8 & 0xffu;
  const uint8x16_t packed = vqtbl1q_u8(
      decoded,
      vcombine_u8(vld1_u8(kKeepLow.at[low]), vld1_u8(kKeepHigh.at[high])));
  vst1_u8(to, vget_low_u8(packed));
  to += kKeepCount.at[low];
  vst1_u8(to, vget_high_u8(packed));
  return to + kKeepCount.at[high];
}

// Decodes the 64 bytes at `from`; `carry` as for decode_16 below. The masks
// of the four vectors are made at once, and the escapes of all 64 bytes.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline unsigned char*
decode_64(const char* from, unsigned char* to, std::uint64_t& carry) {
  const uint8x16x4_t bytes =
      vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(from));
  const uint64x2_t marks = bits_of_64(bytes, '=', '\r');
  const std::uint64_t equals = vgetq_lane_u64(marks, 0);
  const std::uint64_t crs = vgetq_lane_u64(marks, 1);
  const std::uint64_t escapes = x86::escapers(equals, carry);
  const std::uint64_t escaped = escapes << 1 | carry;
  carry = escapes >> 63;
  const std::uint64_t keep = ~((equals | crs) & ~escaped);
  const uint8x16_t escaped_bits = vreinterpretq_u8_u64(vdupq_n_u64(escaped));
  // Unrolled: each vector of the four stays in its register.
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t escaped_bytes =
        vtstq_u8(vqtbl1q_u8(escaped_bits, kSpread[i]), kBitOfByte);
    to = squeeze_16(bytes.val[i], escaped_bytes,
                    static_cast<unsigned>(keep >> (16 * i)), to);
  }
  return to;
}

// Decodes the 16 bytes at `from` of which those from bit `first` on are
// new; `carry` is the bit of the first new byte when a '=' escapes it, and
// comes back as bit 0 when the last byte escapes the next.
__attribute__((target(KERNELS_ARM_DECODE_NEON),
               always_inline)) inline unsigned char*
decode_16(const char* from, unsigned first, unsigned char* to,
          std::uint64_t& carry) {
  const uint8x16_t bytes =
      vld1q_u8(reinterpret_cast<const std::uint8_t*>(from));
  const std::uint32_t marks = bits_of(vceqq_u8(bytes, vdupq_n_u8('=')),
                                      vceqq_u8(bytes, vdupq_n_u8('\r')));
  const unsigned fresh = 0xffffu << first & 0xffffu;
  const unsigned equals = marks & fresh;
  const unsigned crs = marks >> 16 & fresh;
  const std::uint64_t escapes = x86::escapers(equals, carry);
  const auto escaped_bytes =
      static_cast<unsigned>((escapes << 1 | carry) & 0xffffu);
  carry = escapes >> 15;
  const unsigned keep = ~((equals | crs) & ~escaped_bytes) & fresh;
  return squeeze_16(bytes, bytes_of(escaped_bytes), keep, to);
}

}  // namespace

// The last part vector is the one that ends at `last`, of which the bytes
// already decoded are masked out: nothing is read outside the input. The
// escape is carried in a local: the bytes written could be it as far as the
// compiler knows.
__attribute__((target(KERNELS_ARM_DECODE_NEON))) unsigned char* decode_neon(
    const char* from, const char* last, unsigned char* to, bool& escaped) {
  constexpr std::ptrdiff_t kWidth = 16;
  if (last - from < kWidth) return decode_bytewise(from, last, to, escaped);
  std::uint64_t carry = escaped ? 1 : 0;
  for (; last - from >= 4 * kWidth; from += 4 * kWidth) {
    to = decode_64(from, to, carry);
  }
  for (; last - from >= kWidth; from += kWidth) {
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

}  // namespace kernels::arm

#endif  // defined(__aarch64__)
