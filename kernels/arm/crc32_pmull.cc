// The PMULL kernel of crc32_update: the message folded 128 bits at a time,
// four lanes 512 bits apart, by carry-less multiplication by x^n mod P, as
// the x86 PCLMULQDQ kernel does, with the same constants (the bit-reflected
// form of the gzip CRC). The CRC32 instructions end it: from an all-zero
// register, the CRC of the last folded 16 bytes and of what is left after
// them is the CRC of everything.
#if defined(__aarch64__)

#include <arm_acle.h>
#include <arm_neon.h>

#include "kernels/arm/crc32.h"
#include "kernels/arm/features.h"
// The fold constants: arithmetic on polynomials, the same for every
// instruction set.
#include "kernels/x86/crc32.h"

namespace kernels::arm {
namespace {

constexpr x86::FoldConstants kFold128 = x86::fold_constants(128);
constexpr x86::FoldConstants kFold512 = x86::fold_constants(512);

// Below this the CRC32 instructions alone take fewer.
constexpr std::size_t kLeastPmull = 64;

__attribute__((target(KERNELS_ARM_CRC_PMULL), always_inline)) inline poly64x2_t
constants_128(x86::FoldConstants constants) {
  return vreinterpretq_p64_u64(
      vcombine_u64(vcreate_u64(constants.first), vcreate_u64(constants.last)));
}

// The lane's first 64 bits times the constants' first, its last times
// their last, and the next 128 bits of the message.
__attribute__((target(KERNELS_ARM_CRC_PMULL), always_inline)) inline uint64x2_t
fold_128(uint64x2_t lane, poly64x2_t constants, uint64x2_t next) {
  const poly64x2_t bits = vreinterpretq_p64_u64(lane);
  const uint64x2_t first = vreinterpretq_u64_p128(
      vmull_p64(vgetq_lane_p64(bits, 0), vgetq_lane_p64(constants, 0)));
  const uint64x2_t last =
      vreinterpretq_u64_p128(vmull_high_p64(bits, constants));
  return veorq_u64(veorq_u64(first, last), next);
}

__attribute__((target(KERNELS_ARM_CRC_PMULL), always_inline)) inline uint64x2_t
load_128(const unsigned char* at) {
  return vreinterpretq_u64_u8(vld1q_u8(at));
}

}  // namespace

__attribute__((target(KERNELS_ARM_CRC_PMULL))) std::uint32_t crc32_pmull(
    std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (size < kLeastPmull) return crc32_crc32(crc, data, size);
  const poly64x2_t by_512 = constants_128(kFold512);
  const poly64x2_t by_128 = constants_128(kFold128);
  uint64x2_t x0 = veorq_u64(load_128(data),
                            vcombine_u64(vcreate_u64(~crc), vcreate_u64(0)));
  uint64x2_t x1 = load_128(data + 16);
  uint64x2_t x2 = load_128(data + 32);
  uint64x2_t x3 = load_128(data + 48);
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64) {
    x0 = fold_128(x0, by_512, load_128(data));
    x1 = fold_128(x1, by_512, load_128(data + 16));
    x2 = fold_128(x2, by_512, load_128(data + 32));
    x3 = fold_128(x3, by_512, load_128(data + 48));
  }
  uint64x2_t x =
      fold_128(fold_128(fold_128(x0, by_128, x1), by_128, x2), by_128, x3);
  for (; size >= 16; data += 16, size -= 16) {
    x = fold_128(x, by_128, load_128(data));
  }
  std::uint32_t c = __crc32d(0, vgetq_lane_u64(x, 0));
  c = __crc32d(c, vgetq_lane_u64(x, 1));
  return crc32_crc32(~c, data, size);
}

}  // namespace kernels::arm

#endif  // defined(__aarch64__)
