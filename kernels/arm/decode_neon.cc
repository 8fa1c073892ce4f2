// The NEON kernel of decode_yenc: 16 bytes at a time, every byte decoded
// without a branch, the dropped ones squeezed out by a table lookup (TBL).
// NEON is part of every aarch64 CPU that Linux runs on; the table still asks
// the system, as for any other kernel.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernels/arm/decode.h"
#include "kernels/arm/features.h"
// escapers(): arithmetic on masks of bits, the same for every instruction
// set.
#include "kernels/x86/decode.h"

namespace kernels::arm {
namespace {

// For each mask of the eight bytes of a half vector that stay, where they
// come from (the high half's already 8 on), and how many they are.
struct KeepTable {
  unsigned char low[256][8];
  unsigned char high[256][8];
  unsigned char count[256];
};

constexpr KeepTable make_keep_table() {
  KeepTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char count = 0;
    for (unsigned char bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1u) == 0) continue;
      table.low[mask][count] = bit;
      table.high[mask][count] = static_cast<unsigned char>(bit + 8);
      ++count;
    }
    table.count[mask] = count;
  }
  return table;
}

constexpr KeepTable kKeep = make_keep_table();

// For a vector whose only '=' or CR is byte p (a '=' not the last): the
// lookup that drops byte p; for a '=' at byte e = p, the 64 more that byte
// e + 1, the escaped one, loses. Row 16 is for none: nothing dropped, and
// nothing escaped.
struct OneDropTable {
  unsigned char drop[17][16];
  unsigned char minus[17][16];
};

constexpr OneDropTable make_one_drop_table() {
  OneDropTable table{};
  for (unsigned p = 0; p <= 16; ++p) {
    for (unsigned i = 0; i < 16; ++i) {
      // An index past the vector gives 0.
      table.drop[p][i] = static_cast<unsigned char>(i < p        ? i
                                                    : i + 1 < 16 ? i + 1
                                                                 : 0xff);
      table.minus[p][i] = i == p + 1 ? 64 : 0;
    }
  }
  return table;
}

constexpr OneDropTable kOneDrop = make_one_drop_table();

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

  const uint8x16_t decoded =
      vsubq_u8(vsubq_u8(bytes, vdupq_n_u8(42)),
               vandq_u8(bytes_of(escaped_bytes), vdupq_n_u8(64)));
  const unsigned low = keep & 0xffu;
  const unsigned high = keep >> 8;
  const uint8x16_t packed = vqtbl1q_u8(
      decoded, vcombine_u8(vld1_u8(kKeep.low[low]), vld1_u8(kKeep.high[high])));
  vst1_u8(to, vget_low_u8(packed));
  to += kKeep.count[low];
  vst1_u8(to, vget_high_u8(packed));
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

// The last part vector is the one that ends at `last`, of which the bytes
// already decoded are masked out: nothing is read outside the input. The
// escape is carried in a local: the bytes written could be it as far as the
// compiler knows.
__attribute__((target(KERNELS_ARM_DECODE_NEON))) unsigned char* decode_neon(
    const char* from, const char* last, unsigned char* to, bool& escaped) {
  constexpr std::ptrdiff_t kWidth = 16;
  if (last - from < kWidth) return decode_bytewise(from, last, to, escaped);
  std::uint64_t carry = escaped ? 1 : 0;
  for (; last - from >= kWidth; from += kWidth) {
    // Most vectors hold no '=' and no CR, most others one of them alone:
    // these go through one lookup of a table, without a branch between
    // them.
    const uint8x16_t bytes =
        vld1q_u8(reinterpret_cast<const std::uint8_t*>(from));
    const std::uint32_t marks = bits_of(vceqq_u8(bytes, vdupq_n_u8('=')),
                                        vceqq_u8(bytes, vdupq_n_u8('\r')));
    const unsigned equals = marks & 0xffffu;
    const unsigned drops = (marks | marks >> 16) & 0xffffu;
    if ((carry | (drops & (drops - 1)) | (equals & 0x8000u)) == 0) {
      const auto p = static_cast<unsigned>(__builtin_ctz(drops | 0x10000u));
      const auto e = static_cast<unsigned>(__builtin_ctz(equals | 0x10000u));
      const uint8x16_t decoded = vsubq_u8(vsubq_u8(bytes, vdupq_n_u8(42)),
                                          vld1q_u8(kOneDrop.minus[e]));
      vst1q_u8(to, vqtbl1q_u8(decoded, vld1q_u8(kOneDrop.drop[p])));
      to += kWidth - (drops != 0 ? 1 : 0);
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

}  // namespace kernels::arm

#endif  // defined(__aarch64__)
