/*
 * Plays a setup through the tool on a fake host and through the model, and brings both outcomes
 * into one form for comparison. A setup numbers its faults by system call while the model wants a
 * byte position, so run_model() converts them first: a read by adding up the limits, a write by a
 * rehearsal run without that fault. Every run has its own host, which run_on() leaves to its
 * caller, so that the write log or the recorded interrupts can be read afterwards.
 */
#include "repair_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "fake_host.h"
#include "fake_run.h"
#include "textio/text_input.h"

namespace repair_check {

namespace {

// The output is the second file that the run opens.
constexpr int kOutputHandle = 4;

repair_model::Outcome run_on(testing_host::FakeHost& host,
                             const RunSetup& setup) {
  host.add_file("in.txt", setup.input, setup.input_kind);
  // Only an output that is no regular file is put in place beforehand.
  if (setup.output_kind != textio::HandleKind::regular) {
    host.add_file("out.txt", "", setup.output_kind);
  }
  if (setup.no_temporary) host.temporary_error = EROFS;
  if (!setup.reads.empty()) {
    // The host keeps a reference to the list, so the setup must outlive the run. The turn lives in
    // the lambda: {3, 0} allows 3, 1, 3, 1 bytes and so on. A zero becomes 1, since a read of no
    // bytes would mean the end of the file.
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
  const fake_run::Outcome run = fake_run::run(host, setup.option);
  repair_model::Outcome outcome;
  outcome.status = run.status;
  // An output that was never created counts as an empty one.
  outcome.output = host.exists("out.txt") ? host.contents("out.txt") : "";
  outcome.standard_output = run.out;
  outcome.standard_error = run.err;
  return outcome;
}

// The bytes that the reads before the failing one give: each read is asked
// for a block, and gives no more than its turn of `reads` allows. None when
// a read before it found the end of the file.
std::optional<std::size_t> read_before_failure(const RunSetup& setup) {
  // Must follow the same turns as the limit in run_on(). With failing_read 3, reads {4, 0}, ten
  // bytes of input and a block of at least 4, the two earlier reads give 4 and 1, so the result is
  // 5.
  std::size_t at = 0;
  for (std::size_t turn = 0;
       turn + 1 < static_cast<std::size_t>(setup.failing_read); ++turn) {
    if (at == setup.input.size()) return std::nullopt;
    std::size_t most = textio::InputStream::kBlockSize;
    if (!setup.reads.empty()) {
      const std::size_t limit = setup.reads[turn % setup.reads.size()];
      most = std::min(most, limit == 0 ? std::size_t{1} : limit);
    }
    at = std::min(at + most, setup.input.size());
  }
  return at;
}

// The handle of the failing write and what that handle took before it, as
// the same run without the fault shows.
std::pair<int, std::size_t> failing_write(const RunSetup& setup) {
  // Only the write fault is taken out: short writes and read limits stay, as they decide how the
  // writes are numbered. With a log of (1, 20), (4, 100), (4, 50) and failing_write 3, the result
  // is handle 4 and 100 bytes.
  RunSetup clean = setup;
  clean.failing_write = 0;
  testing_host::FakeHost host(setup.stdout_kind);
  run_on(host, clean);
  const auto n = static_cast<std::size_t>(setup.failing_write);
  // The run makes fewer writes than that, so the fault never strikes; -1 is no handle.
  if (n > host.write_log.size()) return {-1, 0};
  const int handle = host.write_log[n - 1].first;
  std::size_t taken = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (host.write_log[i].first == handle) taken += host.write_log[i].second;
  }
  return {handle, taken};
}

}  // namespace

repair_model::Outcome run_tool(const RunSetup& setup) {
  testing_host::FakeHost host(setup.stdout_kind);
  return run_on(host, setup);
}

std::string interrupt_difference(const RunSetup& setup,
                                 const std::string& complete) {
  testing_host::FakeHost host(setup.stdout_kind);
  host.record_interrupts = true;
  run_on(host, setup);
  std::string report;
  for (std::size_t i = 0; i < host.interrupted.size(); ++i) {
    const auto& [handle, left] = host.interrupted[i];
    // An empty output passes too, as it begins any text.
    if (handle != kOutputHandle || complete.starts_with(left)) continue;
    report += "an interrupt after call " + std::to_string(i + 1) + " leaves " +
              std::to_string(left.size()) +
              " bytes that are no exact beginning\n";
    break;
  }
  return report;
}

bool fault_hits_console(const RunSetup& setup) {
  if (setup.failing_write == 0) return false;
  // This costs a whole run of the tool.
  const int handle = failing_write(setup).first;
  return handle >= 0 && handle != kOutputHandle;
}

repair_model::Outcome run_model(const RunSetup& setup) {
  if (setup.option == app::Switch::verify) {
    // Where a file is no regular one, the run keeps each block in a
    // temporary file, where it has one.
    const bool both_regular = setup.input_kind == textio::HandleKind::regular &&
                              setup.output_kind == textio::HandleKind::regular;
    return repair_model::verify(setup.input,
                                repair_model::source_of(setup.input_kind),
                                both_regular || !setup.no_temporary
                                    ? repair_model::GoingBack::possible
                                    : repair_model::GoingBack::impossible);
  }
  repair_model::Fault fault;
  // With both faults set, the read alone is modelled. A fault that never strikes leaves the
  // default one, as for a run without faults.
  if (setup.failing_read != 0) {
    if (const auto read = read_before_failure(setup)) {
      fault = {repair_model::Stop::read, *read};
    }
  } else if (setup.failing_write != 0) {
    const auto [handle, taken] = failing_write(setup);
    if (handle == kOutputHandle) fault = {repair_model::Stop::write, taken};
  }
  return repair_model::repair(setup.input,
                              repair_model::source_of(setup.input_kind),
                              setup.option == app::Switch::debug, fault);
}

namespace {

void compare(std::string& report, const char* what, const std::string& tool,
             const std::string& model) {
  if (tool == model) return;
  // Where one text is the beginning of the other, this stops at the shorter one's length, so both
  // substr() calls below start within their text. A difference at byte 100 shows bytes 60 to 179
  // of each.
  std::size_t at = 0;
  while (at < tool.size() && at < model.size() && tool[at] == model[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  report += std::string(what) + " differs at byte " + std::to_string(at) +
            " (tool " + std::to_string(tool.size()) + " bytes, model " +
            std::to_string(model.size()) +
            ")\n  tool:  " + show(tool.substr(from, 120)) +
            "\n  model: " + show(model.substr(from, 120)) + "\n";
}

}  // namespace

// The model's counts are not compared directly, as run_on() does not set them; they show in the
// summary on standard output.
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

std::string show(const std::string& bytes, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    // Where char is signed, a byte such as 0x80 would otherwise be widened as a negative number
    // and print as ffffff80, cut to fit the buffer.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      // Doubled, so that a backslash and an n in the data do not look like a line feed.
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
  // The limit counts bytes of the input, not characters shown: one byte can take four.
  if (bytes.size() > most) text += "...";
  return text;
}

}  // namespace repair_check
