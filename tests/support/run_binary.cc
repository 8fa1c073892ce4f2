/*
 * Forks and executes a program whose standard output and error go to two files in a fresh
 * temporary folder, then hands back their contents with the exit status or signal. The path goes
 * from start, which makes the folder and the child, to a Running that holds the pid and the
 * folder, and on to its wait, which reaps the child before it reads and removes the files. The run
 * functions join both steps, and those for Dot_Mend first put the wrapper's words in front. The
 * helpers at the end handle temporary folders, whole files, and reads and writes on open handles.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace testing_run {
namespace {

std::string slurp_and_remove(const std::string& path) {
  std::string data = read_file(path);
  ::unlink(path.c_str());
  return data;
}

// Waits for the child for at most `seconds` without polling: a pidfd
// becomes readable when its process ends. Gives false on a timeout.
bool wait_for_end(pid_t pid, int seconds) {
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int result;
    do {
      result = ::poll(&ready, 1, seconds * 1000);
    } while (result < 0 && errno == EINTR);
    ::close(pidfd);
    // Just a result of 0, the timeout, gives false. A poll that fails counts as an end, so the
    // caller goes on to block in waitpid instead of killing the child.
    return result != 0;
  }
#endif
  (void)pid;
  (void)seconds;
  return true;  // no pidfd: wait without a limit
}

}  // namespace

Running::Running(pid_t pid, std::string capture)
    : pid_(pid), capture_(std::move(capture)) {}

// The moved-from object is left with -1, so its destructor returns at once and one object alone
// answers for the child.
Running::Running(Running&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      capture_(std::move(other.capture_)) {}

Running::~Running() {
  if (pid_ < 0) return;
  try {
    // wait can throw, and an exception leaving a destructor would terminate the whole test
    // program, so it is dropped here.
    wait(0);
  } catch (...) {
  }
}

RunResult Running::wait(int seconds) {
  if (pid_ < 0) throw std::logic_error("the run was waited for already");
  // A killed child still has to be reaped, so both cases go through the waitpid below, which then
  // reports SIGKILL as the signal.
  if (!wait_for_end(pid_, seconds)) ::kill(pid_, SIGKILL);
  int wait_status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &wait_status, 0);
  } while (got < 0 && errno == EINTR);
  // Marked before the lines below can throw: once reaped, the pid may be given to another process,
  // and the destructor must not wait for it or kill it.
  pid_ = -1;
  if (got < 0) throw std::runtime_error("waitpid failed");
  RunResult result;
  result.out = slurp_and_remove(capture_ + "/stdout");
  result.err = slurp_and_remove(capture_ + "/stderr");
  ::rmdir(capture_.c_str());
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

std::string binary() { return DOT_MEND_BINARY; }

std::vector<std::string> wrapper() {
  std::vector<std::string> words;
  const char* value = std::getenv("DOT_MEND_TEST_WRAPPER");
  if (value == nullptr) return words;
  std::istringstream in(value);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Running start(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory, const ChildSetup& setup) {
  const std::string capture = make_temp_dir();
  const std::string out_path = capture + "/stdout";
  const std::string err_path = capture + "/stderr";
  std::vector<char*> argv;
  // The pointers borrow the strings of `program` and `args`, which outlive the fork; the child has
  // its own copy of them until execvp replaces it. The null pointer at the end marks the end of
  // the list for execvp.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    // The capture files are opened before chdir, as a relative TMPDIR makes their paths relative
    // to the folder of the test program. A relative `program` with a slash is looked up after it,
    // from `directory`.
    const int out =
        ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 ||
        ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(127);
    }
    for (const int fd : {in, out, err}) {
      if (fd > 2) ::close(fd);
    }
    // As a shell starts a program: every signal at its default action and
    // none blocked, whatever the test program itself has set.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup) setup();
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  return Running(pid, capture);
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& directory, const ChildSetup& setup) {
  return start(program, args, directory, setup).wait();
}

Running start_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory, const ChildSetup& setup) {
  std::vector<std::string> words = wrapper();
  if (words.empty()) return start(binary(), args, directory, setup);
  // Copied before the erase, which would change what front() refers to. With the wrapper "valgrind
  // -q" and the arguments in and out, the program is valgrind and its arguments are -q, the
  // binary, in, out.
  const std::string program = words.front();
  words.erase(words.begin());
  words.push_back(binary());
  words.insert(words.end(), args.begin(), args.end());
  return start(program, words, directory, setup);
}

RunResult run_dot_mend(const std::vector<std::string>& args,
                       const std::string& directory, const ChildSetup& setup) {
  return start_dot_mend(args, directory, setup).wait();
}

Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/dot_mend_test.XXXXXX";
  // mkdtemp writes the name it chose over the six X in place, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  // An empty file sets the fail bit of `data`, as nothing was inserted, but str() still gives the
  // empty string.
  data << in.rdbuf();
  return data.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes counts as a failure too, or the loop could spin without end.
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::string read_up_to(int fd, std::size_t count, int seconds) {
  std::string data;
  char buffer[8192];
  // One deadline covers all reads together, so a writer that trickles bytes cannot stretch the
  // limit.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (data.size() < count) {
    // Never asks for more than is still missing, so later bytes stay in the handle for the next
    // call: with a count of 10000, a full first read of 8192 leaves at most 1808 for the second.
    std::size_t want = count - data.size();
    if (want > sizeof buffer) want = sizeof buffer;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int polled = left.count() > 0
                           ? ::poll(&ready, 1, static_cast<int>(left.count()))
                           : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) throw std::runtime_error("read timed out");
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("read failed");
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace testing_run
