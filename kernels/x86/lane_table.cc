// The decoders' shuffle table, made at compile time.
#if defined(__x86_64__)

#include "kernels/x86/lane_table.h"

#include "kernels/x86/decode.h"

namespace kernels::x86 {
namespace {

// Each mask as the masks of its two groups of eight, from kKeep.
constexpr LaneTable make_lane_table() {
  LaneTable table{};
  for (unsigned mask = 0; mask < (1u << 16); ++mask) {
    const unsigned low = mask & 0xffu;
    const unsigned high = mask >> 8;
    const unsigned at = kKeep.count[low];
    for (unsigned i = 0; i < at; ++i) {
      table.index[mask][i] = kKeep.index[low][i];
    }
    for (unsigned i = 0; i < kKeep.count[high]; ++i) {
      table.index[mask][at + i] =
          static_cast<unsigned char>(kKeep.index[high][i] + 8);
    }
  }
  return table;
}

}  // namespace

constinit const LaneTable kLaneTable = make_lane_table();

}  // namespace kernels::x86

#endif  // defined(__x86_64__)
