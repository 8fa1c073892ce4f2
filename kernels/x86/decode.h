// The x86 kernels of decode_yenc (built on x86-64 only), and what they
// share.
#pragma once

#include <cstdint>

namespace kernels::x86 {

// The '=' bytes that escape the byte after them, of the '=' bytes that
// `equals` marks (a bit for each byte, the first byte the lowest bit) when
// the byte of bit `escaped_first` is escaped and those below it are not
// there: in each run of '=' the first, third, fifth...
constexpr std::uint64_t escapers(std::uint64_t equals,
                                 std::uint64_t escaped_first) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t free = equals & ~escaped_first;
  const std::uint64_t starts = free & ~(free << 1);
  // Adding the start of a run that starts on an even bit clears the run.
  const std::uint64_t sum = free + (starts & kEven);
  const std::uint64_t from_even = free & ~sum;
  const std::uint64_t from_odd = free & sum;
  return (from_even & kEven) | (from_odd & ~kEven);
}

// For each mask of the eight bytes of a group that stay, where they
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

inline constexpr KeepTable kKeep = make_keep_table();

unsigned char* decode_ssse3(const char* from, const char* last,
                            unsigned char* to, bool& escaped);

unsigned char* decode_avx2(const char* from, const char* last,
                           unsigned char* to, bool& escaped);

unsigned char* decode_avx512vbmi2(const char* from, const char* last,
                                  unsigned char* to, bool& escaped);

}  // namespace kernels::x86
