// The pass with yEnc's own checks: the repair, with each block proved by
// the size and CRC-32 that its =yend line gives, and a block that only its
// form as read passes written as read.
#pragma once

#include <cstdint>

#include "app/repair_pass.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

// What the check found of a block, and what the output holds of it.
enum class Verdict {
  verified,           // the repaired form passes, CRC included
  verified_by_size,   // the same, for a block without a usable CRC
  kept_as_read,       // only the form as read passes, and is written
  damaged_by_repair,  // the same, but the run could not go back over it
  check_failed,       // neither form passes
  not_checked,        // no =yend line, or no decimal size= in it
};

struct CheckCounters {
  std::int64_t parts_verified = 0;  // verified, by size, or kept as read
  std::int64_t parts_failed = 0;    // every other verdict
};

// `report` receives each block's verdict as its check ends. Blocks are
// written as read only where both files are regular, so that the run can
// go back over a block; elsewhere the output is the repair. Stops at the
// first failed read or write.
PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream& report, Counters& counters,
                    CheckCounters& checks);

}  // namespace app
