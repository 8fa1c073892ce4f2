// Runs the real tool over the fake host and compares it with the model.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "repair_model.h"
#include "textio/host.h"

namespace repair_check {

struct RunSetup {
  std::string input;  // the input file's bytes
  textio::HandleKind input_kind = textio::HandleKind::regular;
  // The output "out.txt": a regular file, or a pipe, which the run finds
  // as it is and cannot go back in.
  textio::HandleKind output_kind = textio::HandleKind::regular;
  // The system gives no temporary file (a read-only temporary folder).
  bool no_temporary = false;
  textio::HandleKind stdout_kind = textio::HandleKind::pipe;
  app::Switch option = app::Switch::none;
  // The most bytes each system read of the input gives, in turn and then
  // round again; empty: every read gives all it is asked for.
  std::vector<std::size_t> reads;
  // Writes (by number, from 1, of all writes to any handle) that the system
  // takes only partly, with how many bytes it takes of each; at least one.
  std::vector<std::pair<int, std::size_t>> short_writes;
  // The read (of the input) and the write (to any handle) that fail, by
  // number from 1; 0: none.
  int failing_read = 0;
  int failing_write = 0;
};

// The real run, "Dot_Mend in.txt out.txt [-debug]", with the exit clean-up.
repair_model::Outcome run_tool(const RunSetup& setup);

// What the model says of the run, the fault included; a failing write of
// the console is left out, as the model does not hold the console's writes.
// With -verify the model knows no fault: it gives the run without it.
repair_model::Outcome run_model(const RunSetup& setup);

// What an interrupt after any write or cut of the real run would leave of
// its output that is no exact beginning of `complete`, briefly; empty when
// each is one.
std::string interrupt_difference(const RunSetup& setup,
                                 const std::string& complete);

// Whether the failing write is one of the console's.
bool fault_hits_console(const RunSetup& setup);

// Empty when both agree; otherwise what differs, briefly.
std::string difference(const repair_model::Outcome& tool,
                       const repair_model::Outcome& model);

// A short printable picture of some bytes, for failure messages.
std::string show(const std::string& bytes, std::size_t most = 200);

}  // namespace repair_check
