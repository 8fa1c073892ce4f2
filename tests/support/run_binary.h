// Runs the real Dot_Mend binary as a user would, capturing what it prints.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_run {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // the exit status, or -1 when a signal ended the run
  int signal = 0;   // the signal that ended it, if any
};

// What the child does after its standard streams, its folder and its
// signals (all at their default action, none blocked) are set and before it
// becomes the program: limits, handles. It may replace standard input or
// output with handles of its own, or close them.
using ChildSetup = std::function<void()>;

// A run that goes on while the test acts on it. The run is waited for at
// the latest when the object goes; one still running then is killed.
class Running {
 public:
  Running(pid_t pid, std::string capture);
  Running(Running&& other) noexcept;
  Running& operator=(Running&&) = delete;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();

  pid_t pid() const { return pid_; }
  // Waits for the end of the run, at most `seconds`; a run that takes
  // longer is killed and comes back ended by SIGKILL.
  RunResult wait(int seconds = 60);

 private:
  pid_t pid_;
  std::string capture_;  // the folder of the standard output and error files
};

// The path of the binary under test.
std::string binary();

// The words put in front of the binary by run_dot_mend and start_dot_mend,
// from the environment variable DOT_MEND_TEST_WRAPPER (split at blanks),
// such as "valgrind --error-exitcode=1 -q". Empty: the binary runs alone.
std::vector<std::string> wrapper();

// Starts `program` with `args` (argv[1] on) in `directory`, with standard
// input from /dev/null.
Running start(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory = ".", const ChildSetup& setup = {});
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory = ".", const ChildSetup& setup = {});

// Runs Dot_Mend itself, behind the wrapper if there is one.
Running start_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory = ".",
                       const ChildSetup& setup = {});
RunResult run_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory = ".",
                       const ChildSetup& setup = {});

// A new empty folder below the system's temporary folder.
std::string make_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// Writes all of `data` to the handle, after short writes and interrupts;
// false when a write fails, as when the reader of a pipe has gone.
bool write_all(int fd, std::string_view data);
// Reads from the handle up to its end, or `count` bytes at the most; throws
// when that takes more than `seconds`.
std::string read_up_to(int fd, std::size_t count = std::string::npos,
                       int seconds = 60);

// A new temporary folder, removed with all it holds when the test ends.
class Folder {
 public:
  Folder() : path_(make_temp_dir()) {}
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

}  // namespace testing_run
