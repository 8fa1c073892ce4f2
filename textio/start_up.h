// What the platform does before the run, and what it hands the run: the
// host to open files through, and the command line.
#pragma once

#include "textio/host.h"

namespace textio {

struct StartUp {
  Host& host;
  int argc;
  const char* const* argv;  // UTF-8 on Windows, as given on POSIX
};

// Called once, first thing in main(). The host lives in static storage.
StartUp start_up(int argc, char** argv);

}  // namespace textio
