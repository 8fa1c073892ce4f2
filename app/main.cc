#include <csignal>

#include "app/repair_run.h"
#include "textio/posix_host.h"

int main(int argc, char** argv) {
  // A pipe whose reader has gone, and a file that reaches the size limit,
  // must fail the write like any other fault, not end the process: the
  // output then reports it with status 13, and the console, whose failures
  // are not watched, cannot cost the repair.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The streams' buffers and the name check's room live here, in static
  // storage: the tool must start under a small stack limit.
  static textio::PosixHost host;
  static textio::TextIo io(host);
  const app::ExitStatus status = app::run_repair(io, argc, argv);
  io.finish();
  return static_cast<int>(status);
}
