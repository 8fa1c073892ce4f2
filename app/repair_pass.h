// The line-by-line pass: copies the input to the output and drops the
// doubled leading dot of each line inside a yEnc block.
#pragma once

#include "app/block_lines.h"
#include "app/run_result.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

// `trace` receives a line for each block and each mended line; nullptr
// leaves the trace off. Stops at the first failed read or write.
PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters);

}  // namespace app
