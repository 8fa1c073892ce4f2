// The pass with yEnc's own checks: the repair, with each block proved by
// the size and CRC-32 that its =yend line gives, and a block that only its
// form as read passes written as read.
#pragma once

#include "app/block_check.h"
#include "app/run_result.h"
#include "textio/spool_file.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

// `report` receives each block's verdict as its check ends. Where both
// files are regular the run seeks back over a block to write the form that
// passes; elsewhere `spool`, an unnamed temporary file, holds the block
// from its first line with two dots until it is decided, and where there
// is none, or it cannot keep a block, the block goes out in the form
// chosen, with a verdict that says so when the other form passes. `check`
// is the buffer for the decoding, kept off the stack. Stops at the first
// failed read or write, or when the input is found to have changed.
PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::SpoolFile* spool, textio::OutputStream& report,
                    BlockCheck& check, Counters& counters,
                    CheckCounters& checks);

}  // namespace app
