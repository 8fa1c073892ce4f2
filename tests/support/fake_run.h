// One run of the tool over the fake host, from the command line to the exit
// clean-up, as main() makes it: for every test that runs the whole tool
// without a process of its own.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "fake_host.h"

namespace fake_run {

// What the run leaves: its exit status and the bytes of the two console
// streams. The files are in the host.
struct Outcome {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The run with these arguments, argv[1] on.
Outcome run(testing_host::FakeHost& host, std::vector<std::string> args);

// The run of "Dot_Mend in.txt out.txt" with this switch.
Outcome run(testing_host::FakeHost& host, app::Switch option);

}  // namespace fake_run
