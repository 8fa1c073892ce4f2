#include <csignal>

#include "textio/posix/posix_host.h"
#include "textio/start_up.h"

namespace textio {

// A pipe whose reader has gone, and a file that reaches the size limit,
// must fail the write like any other fault, not end the process: the
// output then reports it with status 13, and the console, whose failures
// are not watched, cannot cost the repair.
StartUp start_up(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  static PosixHost host;
  return {host, argc, argv};
}

}  // namespace textio
