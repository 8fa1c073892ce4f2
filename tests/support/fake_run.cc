#include "fake_run.h"

#include <utility>

#include "app/block_check.h"
#include "app/repair_run.h"
#include "invocation.h"
#include "textio/text_io.h"

namespace fake_run {

Outcome run(testing_host::FakeHost& host, std::vector<std::string> args) {
  const invocation::Argv argv(std::move(args));
  app::BlockCheck check;
  textio::TextIo io(host);
  const auto status = app::run_repair(io, check, argv.argc(), argv.argv());
  io.finish();
  return {static_cast<int>(status), host.standard_output(),
          host.standard_error()};
}

Outcome run(testing_host::FakeHost& host, app::Switch option) {
  return run(host, invocation::arguments(option));
}

}  // namespace fake_run
