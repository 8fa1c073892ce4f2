// Runs the real Dot_Mend binary as a user would, capturing what it prints.
#pragma once

#include <string>
#include <vector>

namespace testing_run {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // the exit status, or -1 when a signal ended the run
  int signal = 0;   // the signal that ended it, if any
};

// The path of the binary under test.
std::string binary();

// Runs `program` with `args` (argv[1] on) in `directory`, with standard
// input from /dev/null.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory = ".");

// Runs Dot_Mend itself.
RunResult run_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory = ".");

// A new empty folder below the system's temporary folder.
std::string make_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

}  // namespace testing_run
