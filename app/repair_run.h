// The whole run, from the command line to the exit status.
#pragma once

#include "app/exit_status.h"
#include "textio/text_io.h"

namespace app {

// argv[0] is the program's name; argv[1] the file to fix, argv[2] the output
// file and argv[3] the optional switch "-debug".
ExitStatus run_repair(textio::TextIo& io, int argc, const char* const* argv);

}  // namespace app
