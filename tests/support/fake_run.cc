#include "fake_run.h"

#include <utility>

#include "app/block_check.h"
#include "app/repair_run.h"
#include "invocation.h"
#include "textio/text_io.h"

namespace fake_run {
namespace {

// Less room in the temporary file's buffer than a run of the tool has, so
// that a block of a few hundred lines reaches the file and its faults.
constexpr std::size_t kSpoolRoom = 65536;

}  // namespace

Outcome run(testing_host::FakeHost& host, std::vector<std::string> args) {
  const invocation::Argv argv(std::move(args));
  app::BlockCheck check;
  textio::TextIo io(host, kSpoolRoom);
  const auto status = app::run_repair(io, check, argv.argc(), argv.argv());
  io.finish();
  return {static_cast<int>(status), host.standard_output(),
          host.standard_error()};
}

Outcome run(testing_host::FakeHost& host, app::Switch option) {
  return run(host, invocation::arguments(option));
}

}  // namespace fake_run
