// What the x86 CRC folds share: the fold of a 128-bit lane and its end.
// For the x86 kernels' own sources alone (it needs <immintrin.h>).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86/crc32.h"
#include "kernels/x86/features.h"

namespace kernels::x86 {

inline constexpr FoldConstants kFold128 = fold_constants(128);

__attribute__((target(KERNELS_X86_CRC_PCLMUL), always_inline)) inline __m128i
constants_128(FoldConstants constants) {
  return _mm_set_epi64x(static_cast<long long>(constants.last),
                        static_cast<long long>(constants.first));
}

__attribute__((target(KERNELS_X86_CRC_PCLMUL), always_inline)) inline __m128i
fold_128(__m128i lane, __m128i constants, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                    _mm_clmulepi64_si128(lane, constants, 0x11)),
      next);
}

__attribute__((target(KERNELS_X86_CRC_PCLMUL), always_inline)) inline __m128i
load_128(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The CRC of what a folded lane stands for, then of the `size` bytes at
// `rest` (fewer than 16; zlib takes them).
__attribute__((target(KERNELS_X86_CRC_PCLMUL))) std::uint32_t finish(
    __m128i folded, const unsigned char* rest, std::size_t size);

}  // namespace kernels::x86
