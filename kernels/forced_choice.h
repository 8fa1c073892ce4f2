// For tests alone: runs named kernels in place of the ones this CPU would
// choose, so that a whole run can be held to its model on every kernel the
// CPU has. Nothing of the tool calls it; no switch or variable reaches it.
#pragma once

#include "kernels/crc32.h"
#include "kernels/decode.h"

namespace kernels {

// Make `kernel` the chosen one; it must be a row of its table.
void force_decode_kernel(const DecodeKernel& kernel);
void force_crc_kernel(const CrcKernel& kernel);

class ForcedChoice {
 public:
  // The kernels must be rows of decode_kernels() and crc_kernels(), and
  // available: the chosen ones for as long as this lives.
  ForcedChoice(const DecodeKernel& decode, const CrcKernel& crc)
      : decode_before_(chosen_decode_kernel()),
        crc_before_(chosen_crc_kernel()) {
    force_decode_kernel(decode);
    force_crc_kernel(crc);
  }
  ForcedChoice(const ForcedChoice&) = delete;
  ForcedChoice& operator=(const ForcedChoice&) = delete;
  ~ForcedChoice() {
    force_decode_kernel(decode_before_);
    force_crc_kernel(crc_before_);
  }

 private:
  const DecodeKernel& decode_before_;
  const CrcKernel& crc_before_;
};

}  // namespace kernels
