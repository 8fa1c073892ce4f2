#include "app/repair_run.h"
#include "textio/start_up.h"

int main(int argc, char** argv) {
  const textio::StartUp start = textio::start_up(argc, argv);
  // The streams' buffers, the name check's buffer and the decoding of -verify
  // live here, in static storage: the tool must start under a small stack
  // limit.
  static textio::TextIo io(start.host);
  static app::BlockCheck check;
  const app::ExitStatus status =
      app::run_repair(io, check, start.argc, start.argv);
  io.finish();
  return static_cast<int>(status);
}
