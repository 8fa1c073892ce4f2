// The shuffle that squeezes the bytes a 16-byte vector keeps to its start,
// for each mask of those it keeps: one load and one shuffle a vector, in
// the SSSE3 and AVX2 decoders.
#pragma once

namespace kernels::x86 {

struct LaneTable {
  alignas(16) unsigned char index[1u << 16][16];
};

// 1 MiB of read-only data made at compile time, of which a run reads only
// the entries of the masks its data has, mostly those that drop no byte,
// one or two: a few hundred cache lines.
extern const LaneTable kLaneTable;

}  // namespace kernels::x86
