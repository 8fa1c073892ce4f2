// What a pass tells the run: its counts, how it ended, and what the check
// found of each block.
#pragma once

#include <cstdint>

namespace app {

struct Counters {
  std::int64_t parts_found = 0;      // blocks opened
  std::int64_t lines_processed = 0;  // lines read, marker lines included
  std::int64_t lines_fixed = 0;      // lines written without their first dot
};

enum class PassEnd { input_ended, read_failed, write_failed };

// What the check found of a block, and what the output holds of it.
enum class Verdict {
  verified,          // the repaired form passes, CRC included
  verified_by_size,  // the same, for a block without a usable CRC
  kept_as_read,      // only the form as read passes, and is written
  not_kept,          // the form not written passes, but the run could
                     // not keep the block to write it
  check_failed,      // neither form passes
  not_checked,       // no =yend line, or no decimal size= in it
};

struct CheckCounters {
  std::int64_t parts_verified = 0;  // verified, by size, or kept as read
  std::int64_t parts_failed = 0;    // every other verdict
};

}  // namespace app
