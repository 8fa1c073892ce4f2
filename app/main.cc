#include "app/repair_run.h"
#include "textio/posix_host.h"

int main(int argc, char** argv) {
  textio::PosixHost host;
  textio::TextIo io(host);
  const app::ExitStatus status = app::run_repair(io, argc, argv);
  io.finish();
  return static_cast<int>(status);
}
