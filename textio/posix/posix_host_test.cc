#include "textio/posix/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "handle.h"
#include "run_binary.h"
#include "sanitized.h"
#include "textio/text_io.h"

namespace textio {
namespace {

using testing_run::Folder;
using testing_run::read_file;
using testing_run::write_file;

using testing_run::Handle;

// Runs `body` in a child process, for what changes the whole process
// (its handles, its limits); gives the child's exit status.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PosixHost, TellsTheKindOfEachHandle) {
  Folder folder;
  write_file(folder / "file", "x");
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  Handle pipe_read(pipe_ends[0]);
  Handle pipe_write(pipe_ends[1]);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  Handle socket_a(sockets[0]);
  Handle socket_b(sockets[1]);
  PosixHost host;
  Handle file(host.open((folder / "file").c_str(), OpenFor::reading));
  Handle directory(host.open(folder.path().c_str(), OpenFor::reading));
  Handle null(host.open("/dev/null", OpenFor::writing));

  const struct {
    const char* name;
    int handle;
    HandleKind kind;
  } cases[] = {
      {"regular file", file.get(), HandleKind::regular},
      {"directory", directory.get(), HandleKind::directory},
      {"null device", null.get(), HandleKind::char_device},
      {"pipe", pipe_read.get(), HandleKind::pipe},
      {"socket", socket_a.get(), HandleKind::socket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.handle, 0);
    HandleInfo info;
    ASSERT_EQ(host.query(c.handle, info), 0);
    EXPECT_EQ(info.kind, c.kind);
  }
  HandleInfo closed;
  EXPECT_EQ(host.query(-1, closed), -EBADF);
}

// The sharing rule rests on the device and inode that the host reports.
TEST(PosixHost, OneFileUnderTwoNamesIsOneDeviceAndInode) {
  Folder folder;
  write_file(folder / "a", "x");
  write_file(folder / "other", "x");
  ASSERT_EQ(::link((folder / "a").c_str(), (folder / "b").c_str()), 0);
  PosixHost host;
  Handle a(host.open((folder / "a").c_str(), OpenFor::reading));
  Handle b(host.open((folder / "b").c_str(), OpenFor::writing));
  Handle other(host.open((folder / "other").c_str(), OpenFor::reading));
  HandleInfo info_a;
  HandleInfo info_b;
  HandleInfo info_other;
  ASSERT_EQ(host.query(a.get(), info_a), 0);
  ASSERT_EQ(host.query(b.get(), info_b), 0);
  ASSERT_EQ(host.query(other.get(), info_other), 0);
  EXPECT_EQ(info_a.device, info_b.device);
  EXPECT_EQ(info_a.inode, info_b.inode);
  EXPECT_NE(info_a.inode, info_other.inode);
}

TEST(PosixHost, OpensWithoutCreatingForReadingAndWithoutCutting) {
  Folder folder;
  write_file(folder / "kept", "old text");
  PosixHost host;
  EXPECT_EQ(host.open((folder / "missing").c_str(), OpenFor::reading), -ENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_EQ(host.open(folder.path().c_str(), OpenFor::writing), -EISDIR);

  // Writing creates a missing file; only empty() cuts an existing one.
  Handle created(host.open((folder / "new").c_str(), OpenFor::writing));
  ASSERT_GE(created.get(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "new"));
  Handle kept(host.open((folder / "kept").c_str(), OpenFor::writing));
  ASSERT_GE(kept.get(), 0);
  EXPECT_EQ(read_file(folder / "kept"), "old text");
  EXPECT_EQ(host.empty(kept.get()), 0);
  EXPECT_EQ(read_file(folder / "kept"), "");

  // No program that this one starts inherits a handle.
  for (const int handle : {created.get(), kept.get()}) {
    EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  }
}

// Only an open for writing that made its file says so, and only while
// that handle is open; no file here has a pool to name one beneath it.
TEST(PosixHost, TellsWhetherTheOpenMadeTheFile) {
  Folder folder;
  write_file(folder / "kept", "x");
  PosixHost host;
  const std::string made_name = folder / "new";
  const int made = host.open(made_name.c_str(), OpenFor::writing);
  const int kept = host.open((folder / "kept").c_str(), OpenFor::writing);
  const int read = host.open(made_name.c_str(), OpenFor::reading);
  const struct {
    const char* name;
    int handle;
    Origin origin;
  } cases[] = {
      {"made", made, Origin::created},
      {"existing", kept, Origin::existing},
      {"made, opened again for reading", read, Origin::existing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.handle, 0);
    HandleInfo info;
    ASSERT_EQ(host.query(c.handle, info), 0);
    EXPECT_EQ(info.origin, c.origin);
    EXPECT_FALSE(info.beneath.has_value());
  }
  ASSERT_EQ(host.close(made), 0);
  const int again = host.open(made_name.c_str(), OpenFor::writing);
  ASSERT_EQ(again, made);  // the lowest free number
  HandleInfo info;
  ASSERT_EQ(host.query(again, info), 0);
  EXPECT_EQ(info.origin, Origin::existing);
  for (const int handle : {again, kept, read}) EXPECT_EQ(host.close(handle), 0);
}

// A directory opens for reading on Linux; the streams refuse it.
TEST(PosixHost, StreamsRefuseADirectory) {
  Folder folder;
  PosixHost host;
  TextIo io(host);
  EXPECT_EQ(io.open_for_reading(folder.path().c_str()), nullptr);
  EXPECT_EQ(io.error().cause, Cause::system_call);
  EXPECT_EQ(io.error().code, EISDIR);
  EXPECT_EQ(io.open_for_writing(folder.path().c_str()), nullptr);
  EXPECT_EQ(io.error().code, EISDIR);
}

// Only a regular file is emptied: a pipe or a device cannot be cut, and
// opening one for writing must not fail for trying.
TEST(PosixHost, StreamsEmptyOnlyRegularFiles) {
  Folder folder;
  write_file(folder / "file", "old text");
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Handle reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  PosixHost host;
  for (const std::string& name :
       {folder / "file", fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    TextIo io(host);
    OutputStream* out = io.open_for_writing(name.c_str());
    ASSERT_NE(out, nullptr) << error_text(io.error());
    EXPECT_EQ(io.close(*out), 0);
  }
  EXPECT_EQ(read_file(folder / "file"), "");
}

// --- A signal in the middle of a call
// -----------------------------------------

// The pipe that the signal handler acts on.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};  // lock-free, so safe in a handler

// Each makes the waiting call able to go on: a byte to read, or room to
// write.
void feed_pipe(int /*signal*/) {
  ++g_signals;
  static_cast<void>(::write(g_pipe[1], "x", 1));
}

void drain_pipe(int /*signal*/) {
  ++g_signals;
  char bytes[65536];
  static_cast<void>(::read(g_pipe[0], bytes, sizeof bytes));
}

// Lets SIGALRM run `handler` without SA_RESTART, so that a system call
// that it interrupts fails with EINTR.
void on_alarm(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGALRM, &action, nullptr);
}

// Whether the thread `tid` of this process sleeps inside the system call
// `number`; waits for that at most ten seconds.
bool sleeps_in_call(pid_t tid, long number) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string call = std::to_string(number) + " ";
  for (int tries = 0; tries < 10000; ++tries) {
    // "tid (name) S ...": the state follows the name's closing parenthesis.
    const std::string stat = read_file(task + "/stat");
    const std::size_t name_end = stat.rfind(')');
    const bool sleeping =
        name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
    if (sleeping && read_file(task + "/syscall").starts_with(call)) return true;
    ::usleep(1000);
  }
  return false;
}

// Runs `call` in a thread, waits until that thread sleeps inside the
// system call `number`, then interrupts it with SIGALRM; gives what `call`
// gave, or -1 when the thread never got there.
std::ptrdiff_t interrupted(long number,
                           const std::function<std::ptrdiff_t()>& call) {
  std::atomic<pid_t> tid{0};
  std::ptrdiff_t result = 0;
  std::thread thread([&] {
    tid = ::gettid();
    result = call();
  });
  while (tid == 0) std::this_thread::yield();
  const bool blocked = sleeps_in_call(tid, number);
  // Also when the thread is not there yet: the handler lets the call end.
  ::pthread_kill(thread.native_handle(), SIGALRM);
  thread.join();
  return blocked ? result : -1;
}

TEST(PosixHost, RetriesACallThatASignalInterrupted) {
  ASSERT_EQ(::pipe2(g_pipe, O_CLOEXEC), 0);
  Handle read_end(g_pipe[0]);
  Handle write_end(g_pipe[1]);
  PosixHost host;

  // A read that waits for a byte that the handler brings.
  g_signals = 0;
  on_alarm(feed_pipe);
  char byte = 0;
  EXPECT_EQ(interrupted(SYS_read,
                        [&] { return host.read(read_end.get(), &byte, 1); }),
            1);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(g_signals, 1);

  // A write into a full pipe that waits for the room the handler makes.
  ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
  const char fill[4096] = {};
  while (::write(write_end.get(), fill, sizeof fill) > 0) {
  }
  ::fcntl(write_end.get(), F_SETFL, 0);
  g_signals = 0;
  on_alarm(drain_pipe);
  EXPECT_EQ(interrupted(SYS_write,
                        [&] { return host.write(write_end.get(), "y", 1); }),
            1);
  EXPECT_EQ(g_signals, 1);
  ::signal(SIGALRM, SIG_DFL);
}

// --- What the process is given
// ------------------------------------------------

TEST(PosixHost, OpensTheNullDeviceOntoClosedStandardHandles) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const int status = in_child([&] {
      struct stat before {};
      const int kept = closed == 0 ? 1 : 0;
      if (::fstat(kept, &before) != 0) return 10;
      ::close(closed);
      if (PosixHost().open_standard_handles() != 0) return 11;
      struct stat now {};
      if (::fstat(closed, &now) != 0) return 12;
      if (!S_ISCHR(now.st_mode) || now.st_rdev != null.st_rdev) return 13;
      // An open handle is left as it was.
      struct stat after {};
      if (::fstat(kept, &after) != 0 || after.st_ino != before.st_ino)
        return 14;
      // The next open gets a number above the standard ones.
      return ::open("/dev/null", O_RDONLY) > 2 ? 0 : 15;
    });
    EXPECT_EQ(status, 0);
  }
}

// A process at its limit of open files gets 64 more, once, when the hard
// limit allows it.
TEST(PosixHost, RaisesTheOpenFileLimitOnce) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' run-time needs handles of its own";
  }
  Folder folder;
  write_file(folder / "f", "");
  const std::string name = folder / "f";
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "hard limit with room" : "hard limit reached");
    const int status = in_child([&] {
      const int lowest_free = ::open("/dev/null", O_RDONLY);
      if (lowest_free < 0) return 10;
      ::close(lowest_free);
      const auto soft = static_cast<rlim_t>(lowest_free);
      const rlimit limit{soft, room ? soft + 1000 : soft};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
      const int handle = PosixHost().open(name.c_str(), OpenFor::reading);
      rlimit now{};
      ::getrlimit(RLIMIT_NOFILE, &now);
      if (room) return handle >= 0 && now.rlim_cur == soft + 64 ? 0 : 12;
      return handle == -EMFILE && now.rlim_cur == soft ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
  }
}

TEST(PosixHost, GivesTheCurrentDirectory) {
  PosixHost host;
  char directory[4096];
  ASSERT_EQ(host.current_directory(directory, sizeof directory), 0);
  EXPECT_EQ(std::string(directory), std::filesystem::current_path().string());
  char tiny[1];
  EXPECT_EQ(host.current_directory(tiny, sizeof tiny), -ERANGE);
}

// The temporary file has no name: the folder of $TMPDIR stays empty, the
// file is regular, no name leads to it, and it reads back what was written.
// Where $TMPDIR names no folder, there is no temporary file.
TEST(PosixHost, OpensAnUnnamedTemporaryFileInTheTemporaryFolder) {
  Folder folder;
  const struct {
    std::string tmpdir;
    bool made;
  } cases[] = {{folder.path(), true}, {folder / "missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    const int status = in_child([&c, &folder] {
      ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
      PosixHost host;
      const int handle = host.open_temporary();
      if (!c.made) return handle == -ENOENT ? 0 : 1;
      if (handle < 0) return 2;
      struct stat st {};
      if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_nlink != 0) {
        return 3;
      }
      if ((::fcntl(handle, F_GETFD) & FD_CLOEXEC) == 0) return 4;
      if (host.write(handle, "kept", 4) != 4 || host.seek(handle, 0) != 0) {
        return 5;
      }
      char back[8] = {};
      if (host.read(handle, back, sizeof back) != 4 ||
          std::string(back) != "kept") {
        return 6;
      }
      if (!std::filesystem::is_empty(folder.path())) return 7;
      return host.close(handle) == 0 ? 0 : 8;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace textio
