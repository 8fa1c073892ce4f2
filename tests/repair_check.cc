/*
 * Runs the tool's repair within the process on a fake host, runs the model on the same input, and
 * puts into words where the two results part. One RunSetup drives both sides, but its read sizes,
 * short writes and failures reach the tool's run alone. Both sides give an Outcome, and an empty
 * report from difference() means that the status and the three texts agree.
 */
#include "repair_check.h"

#include <cstdio>

#include "app/repair_run.h"
#include "fake_host.h"
#include "textio/text_input.h"
#include "textio/text_io.h"

namespace repair_check {

repair_model::Outcome run_tool(const RunSetup& setup) {
  testing_host::FakeHost host(setup.stdout_kind);
  host.add_file("in.txt", setup.input, setup.input_kind);
  if (!setup.reads.empty()) {
    // The sizes are taken in turn and start over at the end: {3, 0} limits the reads to 3, 1, 3, 1
    // bytes and so on, as a 0 is raised to 1. The list is held by reference, so setup must outlive
    // the host.
    host.read_limit = [&reads = setup.reads,
                       turn = std::size_t{0}](std::size_t) mutable {
      const std::size_t most = reads[turn++ % reads.size()];
      return most == 0 ? 1 : most;
    };
  }
  for (const auto& [n, accepted] : setup.short_writes) {
    host.shorten_write(n, accepted);
  }
  if (setup.failing_read != 0) {
    host.fail(testing_host::Call::read, setup.failing_read);
  }
  if (setup.failing_write != 0) {
    host.fail(testing_host::Call::write, setup.failing_write);
  }
  const char* argv[] = {"Dot_Mend", "in.txt", "out.txt",
                        setup.debug ? "-debug" : nullptr, nullptr};
  repair_model::Outcome outcome;
  {
    // finish() and the end of this scope come before the host's files and streams are read below,
    // so nothing written in either is missed.
    textio::TextIo io(host);
    outcome.status =
        static_cast<int>(app::run_repair(io, setup.debug ? 4 : 3, argv));
    io.finish();
  }
  // A run that left no output file counts as one with an empty output.
  outcome.output = host.exists("out.txt") ? host.contents("out.txt") : "";
  outcome.standard_output = host.standard_output();
  outcome.standard_error = host.standard_error();
  return outcome;
}

repair_model::Outcome run_model(const RunSetup& setup) {
  return repair_model::repair(
      setup.input, repair_model::source_of(setup.input_kind), setup.debug);
}

namespace {

void compare(std::string& report, const char* what, const std::string& tool,
             const std::string& model) {
  if (tool == model) return;
  std::size_t at = 0;
  while (at < tool.size() && at < model.size() && tool[at] == model[at]) ++at;
  // Shows up to 40 bytes before the difference: at 100 the excerpt starts at 60, at 25 it starts
  // at 0, where a plain subtraction would wrap round. The start never lies past the end of the
  // shorter text, so substr() cannot throw.
  const std::size_t from = at > 40 ? at - 40 : 0;
  report += std::string(what) + " differs at byte " + std::to_string(at) +
            " (tool " + std::to_string(tool.size()) + " bytes, model " +
            std::to_string(model.size()) +
            ")\n  tool:  " + show(tool.substr(from, 120)) +
            "\n  model: " + show(model.substr(from, 120)) + "\n";
}

}  // namespace

std::string difference(const repair_model::Outcome& tool,
                       const repair_model::Outcome& model) {
  std::string report;
  if (tool.status != model.status) {
    report += "status: tool " + std::to_string(tool.status) + ", model " +
              std::to_string(model.status) + "\n";
  }
  compare(report, "output file", tool.output, model.output);
  compare(report, "standard output", tool.standard_output,
          model.standard_output);
  compare(report, "standard error", tool.standard_error, model.standard_error);
  return report;
}

// The limit counts bytes of the input, not characters of the result, which may be up to four times
// as long. A backslash is doubled so that a written \r cannot be taken for a CR.
std::string show(const std::string& bytes, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    // Without the cast a byte above 127 could be negative where char is signed, and would print as
    // more than two hex digits.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c < 32 || c >= 127) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > most) text += "...";
  return text;
}

}  // namespace repair_check
