/*
 * Carries a run from its arguments to its exit status. The first overload parses the arguments and
 * hands the options to the second, which opens the input and then the output, runs the plain or
 * the verifying pass, closes the files and prints the summary. The pass returns how it ended, and
 * a failed close of the output can still change that, so the status is chosen last.
 */
#include "app/repair_run.h"

#include <cstring>

#include "app/messages.h"
#include "app/repair_pass.h"
#include "app/verify_pass.h"

namespace app {
namespace {

// Each name buffer holds a name of at most 511 bytes and its zero byte.
constexpr std::size_t kNameBuffer = 512;

bool copy_name(const char* name, char (&buffer)[kNameBuffer]) {
  // The count stops at 512: a name of 511 bytes is copied with its zero byte, while one of 512 or
  // more is refused with the buffer untouched.
  const std::size_t length = strnlen(name, kNameBuffer);
  if (length == kNameBuffer) return false;
  std::memcpy(buffer, name, length + 1);
  return true;
}

void report_error(textio::TextIo& io, messages::Failure failure) {
  messages::report(io.err(), failure, textio::error_text(io.error()));
}

}  // namespace

ExitStatus run_repair(textio::TextIo& io, BlockCheck& check, int argc,
                      const char* const* argv) {
  const std::optional<Options> options = parse_command_line(argc, argv);
  if (!options) {
    print_usage(io.out());
    return ExitStatus::usage;
  }
  return run_repair(io, check, *options);
}

ExitStatus run_repair(textio::TextIo& io, BlockCheck& check,
                      const Options& options) {
  char input_name[kNameBuffer];
  char output_name[kNameBuffer];
  if (!copy_name(options.input, input_name) ||
      !copy_name(options.output, output_name)) {
    const textio::ErrorNumber too_long{textio::Cause::name_too_long};
    messages::report(io.err(), messages::Failure::open,
                     textio::error_text(too_long));
    return ExitStatus::open_failed;
  }
  const bool debug_enabled = options.option == Switch::debug;
  const bool verify_enabled = options.option == Switch::verify;

  // The input is opened first, so a missing input leaves no new output behind.
  textio::InputStream* input = io.open_for_reading(input_name);
  if (input == nullptr) {
    report_error(io, messages::Failure::open);
    return ExitStatus::open_failed;
  }
  textio::OutputStream* output = io.open_for_writing(output_name);
  if (output == nullptr) {
    // Reported before the input is closed, so that the text is that of the failed open.
    report_error(io, messages::Failure::open);
    io.close(*input);
    return ExitStatus::open_failed;
  }
  messages::banner(io.out(), {input_name, output_name, options.option});

  // Where the run cannot seek back over a block, a temporary file holds it
  // until it is decided; the run goes on without one where none is made.
  textio::SpoolFile* spool =
      verify_enabled && !(input->info().kind == textio::HandleKind::regular &&
                          output->info().kind == textio::HandleKind::regular)
          ? io.open_temporary()
          : nullptr;
  Counters counters;
  CheckCounters checks;
  PassEnd end =
      verify_enabled
          ? verify_pass(*input, *output, spool, io.out(), check, counters,
                        checks)
          : repair_pass(*input, *output, debug_enabled ? &io.out() : nullptr,
                        counters);
  if (end == PassEnd::read_failed) report_error(io, messages::Failure::read);
  if (end == PassEnd::write_failed) report_error(io, messages::Failure::write);
  io.close(*input);
  if (spool != nullptr) io.close(*spool);
  // The close writes out the last buffer, so it can fail like a write.
  if (io.close(*output) != 0 && end == PassEnd::input_ended) {
    // After a failed pass the output is still closed, but the first failure keeps its report and
    // status.
    report_error(io, messages::Failure::write);
    end = PassEnd::write_failed;
  }
  if (!verify_enabled) {
    messages::summary(io.out(), counters);
  } else {
    messages::summary(io.out(), counters, checks);
    // Failed parts decide the status only when the whole input was read: with one failed part and
    // a read error, the run returns read_failed.
    if (end == PassEnd::input_ended && checks.parts_failed > 0) {
      messages::check_failed(io.err(), counters, checks);
      return ExitStatus::check_failed;
    }
  }
  switch (end) {
    case PassEnd::input_ended:
      return ExitStatus::ok;
    case PassEnd::read_failed:
      return ExitStatus::read_failed;
    case PassEnd::write_failed:
      return ExitStatus::write_failed;
  }
  // Reached only if `end` holds none of the enumerators.
  return ExitStatus::write_failed;
}

}  // namespace app
