// The line-by-line pass: copies the input to the output and drops the
// doubled leading dot of each line inside a yEnc block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

// The room for one piece of a line; a piece holds at most kPieceLimit
// bytes of it, and only a line's first piece can be a marker or lose a dot.
constexpr std::size_t kLineBuffer = 2048;
constexpr std::size_t kPieceLimit = kLineBuffer - 1;

struct Counters {
  std::int64_t parts_found = 0;      // blocks opened
  std::int64_t lines_processed = 0;  // lines read, marker lines included
  std::int64_t lines_fixed = 0;      // lines written without their first dot
};

enum class PassEnd { input_ended, read_failed, write_failed };

// `trace` receives a line for each block and each mended line; nullptr
// leaves the trace off. Stops at the first failed read or write.
PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters);

}  // namespace app
