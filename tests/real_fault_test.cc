// Runs of the real binary under faults that the system itself makes: a
// limit of the file size, pipes as input and output, pipes whose other end
// goes away, an interrupt from the keyboard's signal, and an input that
// another process removes or cuts short while the run goes on.
//
// Pipes are what the tests wait on: a run that waits to write into a full
// pipe is certainly in the middle of its work, and one that has drained a
// pipe has read what was put into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "generated_post.h"
#include "handle.h"
#include "invocation.h"
#include "run_binary.h"
#include "textio/text_output.h"

namespace {

namespace fs = std::filesystem;
using testing_run::Folder;
using testing_run::read_file;
using testing_run::RunResult;
using testing_run::write_file;

constexpr char kCtrlZ = '\x1a';

using generated_post::big_post;
using generated_post::Post;
using testing_run::Handle;

std::string make_fifo(const Folder& folder, const std::string& name) {
  std::string path = folder / name;
  if (::mkfifo(path.c_str(), 0600) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkfifo");
  }
  return path;
}

// Opens the reading end of a pipe by name without waiting for a writer, so
// that the run's open for writing finds a reader; reads then wait again.
int open_fifo_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens a pipe by name for reading and writing, which never waits: the run
// that opens it for reading finds a writer, and sees no end of its input
// while the handle is open. The pipe holds one page, so that it is writable
// only when it is empty (see drained()).
int open_fifo_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  if (::fcntl(fd, F_SETPIPE_SZ, 4096) < 0) {
    throw std::system_error(errno, std::generic_category(), "F_SETPIPE_SZ");
  }
  return fd;
}

// Reads up to `count` bytes, fewer only at the end of the pipe. A pipe
// that no writer has opened yet reads as ended, so the first read waits
// until there is something to read (at most twenty seconds).
std::string read_some(int fd, std::size_t count) {
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 20000) < 0 && errno == EINTR) {
  }
  return testing_run::read_up_to(fd, count);
}

std::string read_to_end(int fd) { return read_some(fd, std::string::npos); }

// Waits until the reader has taken every byte out of the pipe: a run that
// drained it has read what was written, and its next read is a new one. A
// pipe of one page, as open_fifo_for_writing() makes, is writable again
// only once that page is read to its end. Gives false if that does not
// happen within twenty seconds.
bool drained(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  int ready = 0;
  while ((ready = ::poll(&writable, 1, 20000)) < 0 && errno == EINTR) {
  }
  return ready == 1;
}

// --- A limit of the file size ------------------------------------------------

TEST(RealFault, FileSizeLimitEndsWithStatus13AndAnExactPrefix) {
  const Post& post = big_post();
  // Below, at and after the first write-out of a buffer of text, which
  // grows by a CR for each line end.
  constexpr rlim_t kBuffer = textio::OutputStream::kBufferSize;
  for (const rlim_t limit : {rlim_t{1000}, kBuffer, rlim_t{20001}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Folder folder;
    write_file(folder / "in.txt", post.damaged);

    // SIGXFSZ stays at its default action, which ends a process that
    // writes past the limit: the tool itself must turn it into a failure.
    const RunResult got = testing_run::run_dot_mend(
        invocation::arguments(app::Switch::none), folder.path(), [=] {
          const rlimit size{limit, limit};
          ::setrlimit(RLIMIT_FSIZE, &size);
        });

    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 13);
    EXPECT_EQ(got.err, "Dot_Mend - File write fail: File too large\r\n");
    const std::string output = read_file(folder / "out.txt");
    // The system takes all that fits below the limit, and not a byte more.
    EXPECT_EQ(output.size(), limit);
    EXPECT_TRUE(post.repaired.starts_with(output));
    EXPECT_EQ(read_file(folder / "in.txt"), post.damaged);
  }
}

// --- A pipe as the input
// -------------------------------------------------------

struct FifoCase {
  const char* name;
  std::vector<std::string> pieces;  // each read by the run on its own
  std::string output;
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class FifoInput : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInput, IsRepairedAsItArrivesWithEveryByte) {
  const FifoCase& c = GetParam();
  Folder folder;
  const std::string fifo = make_fifo(folder, "in.fifo");
  Handle writer(open_fifo_for_writing(fifo));
  testing_run::Running running = testing_run::start_dot_mend(
      invocation::arguments({.input = fifo}), folder.path());

  for (const std::string& piece : c.pieces) {
    ASSERT_TRUE(testing_run::write_all(writer.get(), piece));
    ASSERT_TRUE(drained(writer.get())) << "the run does not read";
  }
  writer.reset();
  const RunResult got = running.wait(20);

  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(folder / "out.txt"), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    RealFault, FifoInput,
    ::testing::Values(
        FifoCase{"PiecesWithCrLfAcrossReads",
                 {"=ybegin x\r", "\n..a\r\n..b", "c\r\n=yend\r", "\n..out\r\n"},
                 "=ybegin x\r\n.a\r\n.bc\r\n=yend\r\n..out\r\n"},
        // 0x1A is a yEnc data byte: a pipe carries it like any other.
        FifoCase{
            "CtrlZInsideAPiece",
            {"=ybegin\r\n..a\r", std::string("\n..b") + kCtrlZ + "..c\r\n"},
            std::string("=ybegin\r\n.a\r\n.b") + kCtrlZ + "..c\r\n"},
        FifoCase{"CtrlZAtTheStartOfAPiece",
                 {"=ybegin\r\n..a\r\n", std::string(1, kCtrlZ) + "..b\r\n"},
                 std::string("=ybegin\r\n.a\r\n") + kCtrlZ + "..b\r\n"},
        // Only a Ctrl-Z that is the last byte of all is withheld.
        FifoCase{"LastCtrlZAfterAHeldCr",
                 {"=ybegin\r\n..x\r", std::string(1, kCtrlZ)},
                 "=ybegin\r\n.x\r"},
        FifoCase{"CtrlZThatIsNotLast",
                 {"=ybegin\r\n..x\r\n", std::string(1, kCtrlZ), "..y"},
                 std::string("=ybegin\r\n.x\r\n") + kCtrlZ + "..y"},
        FifoCase{"LastLineWithoutLineEnd",
                 {"=ybegin\r\n..a\r\n", "..b"},
                 "=ybegin\r\n.a\r\n.b"}),
    [](const ::testing::TestParamInfo<FifoCase>& param) {
      return std::string(param.param.name);
    });

// --- SIGINT in the middle of a run -------------------------------------------

TEST(RealFault, InterruptEndsTheRunBySignalAndLeavesTheInput) {
  enum class Waits { reading_a_pipe, writing_a_pipe };
  for (const Waits waits : {Waits::reading_a_pipe, Waits::writing_a_pipe}) {
    SCOPED_TRACE(waits == Waits::reading_a_pipe ? "waiting to read"
                                                : "waiting to write");
    Folder folder;
    const Post& post = big_post();
    write_file(folder / "in.txt", post.damaged);
    std::string received;
    std::string repaired = post.repaired;  // what the run must begin with
    RunResult got;
    if (waits == Waits::reading_a_pipe) {
      const std::string fifo = make_fifo(folder, "in.fifo");
      Handle writer(open_fifo_for_writing(fifo));
      testing_run::Running running = testing_run::start_dot_mend(
          invocation::arguments({.input = fifo}), folder.path());
      std::string lines = "=ybegin\r\n";
      repaired = lines;
      while (lines.size() < 10000) {
        lines += "..abc\r\n";
        repaired += ".abc\r\n";
      }
      ASSERT_TRUE(testing_run::write_all(writer.get(), lines));
      ASSERT_TRUE(drained(writer.get()));
      ::kill(running.pid(), SIGINT);
      got = running.wait(20);
      received = read_file(folder / "out.txt");
    } else {
      const std::string fifo = make_fifo(folder, "out.fifo");
      Handle reader(open_fifo_for_reading(fifo));
      testing_run::Running running = testing_run::start_dot_mend(
          invocation::arguments({.output = fifo}), folder.path());
      // The run has begun to write; the pipe fills and makes it wait.
      received = read_some(reader.get(), 1);
      ::kill(running.pid(), SIGINT);
      got = running.wait(20);
      received += read_to_end(reader.get());
    }

    EXPECT_EQ(got.status, -1);
    EXPECT_EQ(got.signal, SIGINT);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(repaired.starts_with(received))
        << received.size() << " bytes are no prefix of the repair";
    EXPECT_LT(received.size(), repaired.size());
    EXPECT_EQ(read_file(folder / "in.txt"), post.damaged);
  }
}

// --- The far end of a pipe goes away
// ---------------------------------------------

TEST(RealFault, OutputPipeWithoutReaderEndsWithStatus13) {
  Folder folder;
  const Post& post = big_post();
  write_file(folder / "in.txt", post.damaged);
  const std::string fifo = make_fifo(folder, "out.fifo");
  Handle reader(open_fifo_for_reading(fifo));
  testing_run::Running running = testing_run::start_dot_mend(
      invocation::arguments({.output = fifo}), folder.path());

  const std::string received = read_some(reader.get(), 20000);
  reader.reset();
  const RunResult got = running.wait(20);

  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.status, 13);
  EXPECT_EQ(got.err, "Dot_Mend - File write fail: Broken pipe\r\n");
  EXPECT_EQ(received.size(), 20000u);
  EXPECT_TRUE(post.repaired.starts_with(received));
  EXPECT_EQ(read_file(folder / "in.txt"), post.damaged);
}

// Standard output is not watched: a console that has gone away costs the
// report, never the repair.
TEST(RealFault, StandardOutputPipeWithoutReaderIsIgnored) {
  Folder folder;
  // Long enough for a trace that fills the console buffer many times.
  const Post& post = big_post();
  write_file(folder / "in.txt", post.damaged);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Handle write_end(ends[1]);
  ::close(ends[0]);

  const int console = write_end.get();
  const RunResult got = testing_run::run_dot_mend(
      invocation::arguments(app::Switch::debug), folder.path(),
      [console] { ::dup2(console, 1); });

  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(read_file(folder / "out.txt") == post.repaired);
  EXPECT_EQ(read_file(folder / "in.txt"), post.damaged);
}

// --- The input changes under the run
// ---------------------------------------------

TEST(RealFault, InputRemovedOrCutShortDuringTheRun) {
  struct Case {
    const char* name;
    std::function<void(const std::string& input)> act;
    bool whole;  // the run still reads all of the input as it was
  };
  const Post& post = big_post();
  // A read of a regular file that another process has cut short finds the
  // end of the file, not an error: the run cannot tell, and ends with 0.
  const std::vector<Case> cases = {
      {"removed", [](const std::string& input) { fs::remove(input); }, true},
      {"emptied", [](const std::string& input) { fs::resize_file(input, 0); },
       false},
      {"cut in half",
       [&](const std::string& input) {
         fs::resize_file(input, post.damaged.size() / 2);
       },
       false},
      {"replaced by a new file",
       [](const std::string& input) {
         fs::remove(input);
         write_file(input, "=ybegin\r\n..new\r\n");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string input = folder / "in.txt";
    write_file(input, post.damaged);
    const std::string fifo = make_fifo(folder, "out.fifo");
    Handle reader(open_fifo_for_reading(fifo));
    testing_run::Running running = testing_run::start_dot_mend(
        invocation::arguments({.output = fifo}), folder.path());

    // The run waits on the full pipe, far from the end of its input.
    std::string received = read_some(reader.get(), 1);
    c.act(input);
    received += read_to_end(reader.get());
    const RunResult got = running.wait(20);

    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(post.repaired.starts_with(received))
        << received.size() << " bytes are no prefix of the repair";
    if (c.whole) {
      EXPECT_TRUE(received == post.repaired);
    } else {
      EXPECT_LT(received.size(), post.repaired.size());
    }
  }
}

}  // namespace
