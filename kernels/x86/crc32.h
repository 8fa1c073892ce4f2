// The x86 kernels of crc32_update (built on x86-64 only), and the constants
// of their folds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels::x86 {

// x^n modulo the CRC-32 polynomial x^32 + 0x04C11DB7 (its lower terms).
constexpr std::uint32_t x_power_mod(unsigned n) {
  std::uint32_t rest = 1;
  for (unsigned i = 0; i < n; ++i) {
    rest = rest << 1 ^ ((rest & 0x80000000u) != 0 ? 0x04C11DB7u : 0);
  }
  return rest;
}

constexpr std::uint32_t reflect(std::uint32_t value) {
  std::uint32_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) {
    reflected = reflected << 1 | (value >> bit & 1u);
  }
  return reflected;
}

// The multiplier that moves 64 bits of the bit-reflected CRC register
// forward by x^n: x^n mod P reflected, times x, since the carry-less product
// of two reflected operands comes out one bit short.
constexpr std::uint64_t fold_constant(unsigned n) {
  return std::uint64_t{reflect(x_power_mod(n))} << 1;
}

// Folding a 128-bit lane `distance` bits forward: its first 64 bits (the
// higher terms) take x^(distance + 32), its last 64 x^(distance - 32),
// the 32 being the degree that the CRC multiplies its message by.
struct FoldConstants {
  std::uint64_t first;
  std::uint64_t last;
};
constexpr FoldConstants fold_constants(unsigned distance) {
  return {fold_constant(distance + 32), fold_constant(distance - 32)};
}

std::uint32_t crc32_pclmul(std::uint32_t crc, const unsigned char* data,
                           std::size_t size);

std::uint32_t crc32_vpclmul512(std::uint32_t crc, const unsigned char* data,
                               std::size_t size);

}  // namespace kernels::x86
