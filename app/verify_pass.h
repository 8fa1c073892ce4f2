// The pass with yEnc's own checks: the repair, with each block proved by
// the size and CRC-32 that its =yend line gives, and a block that only its
// form as read passes written as read.
#pragma once

#include "app/block_check.h"
#include "app/run_result.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

// `report` receives each block's verdict as its check ends. Blocks are
// written as read only where both files are regular, so that the run can
// go back over a block; elsewhere the output is the repair. `check` is the
// room for the decoding, kept off the stack. Stops at the first failed
// read or write, or when the input is found to have changed.
PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream& report, BlockCheck& check,
                    Counters& counters, CheckCounters& checks);

}  // namespace app
