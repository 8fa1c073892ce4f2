// The whole run, from the command line to the exit status.
#pragma once

#include "app/block_check.h"
#include "app/exit_status.h"
#include "app/options.h"
#include "textio/text_io.h"

namespace app {

// argv[0] is the program's name; the rest is read by parse_command_line().
// `check` is the buffer of -verify's decoding, which the caller keeps off a
// stack that may be small.
ExitStatus run_repair(textio::TextIo& io, BlockCheck& check, int argc,
                      const char* const* argv);

// The run of a command line that names two files.
ExitStatus run_repair(textio::TextIo& io, BlockCheck& check,
                      const Options& options);

}  // namespace app
