/*
 * Starts a program in a child process, waits for its end, and hands back what it printed and how
 * it ended. The child's output goes to two files in a fresh temporary folder, which the parent
 * reads and removes after the wait. As these are files and not pipes, a long output cannot fill up
 * and block the child while the parent waits. The file helpers are shared with the tests and
 * report failure by throwing.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_run {
namespace {

std::string slurp_and_remove(const std::string& path) {
  std::string data = read_file(path);
  ::unlink(path.c_str());
  return data;
}

}  // namespace

std::string binary() { return DOT_MEND_BINARY; }

// The child changes folder before the exec, so a relative program path is looked up from
// `directory`. The capture files are opened before that change, so their paths hold even if TMPDIR
// is relative.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory) {
  const std::string capture = make_temp_dir();
  const std::string out_path = capture + "/stdout";
  const std::string err_path = capture + "/stderr";
  // The pointers refer to the strings of the caller, which stay alive through the call; execv()
  // needs the null at the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // A failed set-up or exec shows up as status 127. The child leaves by _exit(), so that it
  // neither flushes the output buffers copied from the parent nor runs its exit handlers.
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out =
        ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 ||
        ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wait_status = 0;
  if (::waitpid(pid, &wait_status, 0) != pid) {
    throw std::runtime_error("waitpid failed");
  }
  RunResult result;
  // Both files must be gone before rmdir(), which removes only an empty folder.
  result.out = slurp_and_remove(out_path);
  result.err = slurp_and_remove(err_path);
  ::rmdir(capture.c_str());
  // Just one of the two holds for a process that has ended, so the other field keeps its default.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

RunResult run_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory) {
  return run(binary(), args, directory);
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp() writes the chosen name over the six X's in place, so the pattern must be a string of
  // its own that can be changed.
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/dot_mend_test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

// Binary mode keeps CR, LF and Ctrl-Z as they are. An empty file gives an empty string, and one
// that cannot be opened throws.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_run
