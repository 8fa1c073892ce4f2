// Runs of the real binary by the ways a shell hands it its files: a pipe as
// the input (`zcat post.gz | Dot_Mend /dev/stdin out.txt`), standard output
// or standard error redirected onto the input or the output, closed
// standard handles, and a limit of the process's memory. Whatever the way,
// the input never changes, status 0 means the exact repair, and any other
// status comes with one report line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console_text.h"
#include "generated_post.h"
#include "invocation.h"
#include "run_binary.h"
#include "sanitized.h"

namespace {

using console_text::banner;
using console_text::summary;
using testing_run::Folder;
using testing_run::read_file;
using testing_run::RunResult;
using testing_run::write_file;

constexpr char kCtrlZ = '\x1a';
using console_text::kSharingReport;

using generated_post::big_post;
using generated_post::Post;

// --- A pipe as the input -----------------------------------------------------

struct PipeCase {
  const char* name;
  std::string input;
  std::string output;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipedInput : public ::testing::TestWithParam<PipeCase> {};

// The bytes go through an unnamed pipe on standard input, written by a
// thread of the test while the run reads them, as from `zcat post.gz |`.
TEST_P(PipedInput, CarriesThePostWhole) {
  const PipeCase& c = GetParam();
  ASSERT_NE(c.input.find(kCtrlZ), std::string::npos);
  // A run that stops reading early must fail the test, not end it; the
  // run itself starts with SIGPIPE at its default action.
  std::signal(SIGPIPE, SIG_IGN);
  Folder folder;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int read_end = ends[0];
  testing_run::Running running = testing_run::start_dot_mend(
      invocation::arguments({.input = "/dev/stdin"}), folder.path(),
      [read_end] { ::dup2(read_end, 0); });
  ::close(read_end);
  std::thread writer([&c, write_end = ends[1]] {
    testing_run::write_all(write_end, c.input);
    ::close(write_end);
  });
  const RunResult got = running.wait(60);
  writer.join();

  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(read_file(folder / "out.txt") == c.output)
      << read_file(folder / "out.txt").size() << " bytes where the repair has "
      << c.output.size();
}

INSTANTIATE_TEST_SUITE_P(
    ShellPath, PipedInput,
    ::testing::Values(
        PipeCase{"OneBlock",
                 "=ybegin line=128 size=4 name=z.bin\r\n..A\x1a"
                 "B\r\n=yend size=4 crc32=00000000\r\n",
                 "=ybegin line=128 size=4 name=z.bin\r\n.A\x1a"
                 "B\r\n=yend size=4 crc32=00000000\r\n"},
        // A Ctrl-Z that is the last byte of all is withheld, as from a file.
        PipeCase{"LastByteCtrlZ", "=ybegin\r\n..\x1a\x1a\r\n=yend\r\n\x1a",
                 "=ybegin\r\n.\x1a\x1a\r\n=yend\r\n"},
        PipeCase{"GeneratedPost", big_post().damaged, big_post().repaired}),
    [](const ::testing::TestParamInfo<PipeCase>& param) {
      return std::string(param.param.name);
    });

// --- The console redirected onto a file of the run ---------------------------

enum class Console { out, err };
enum class Onto { input, output };

struct ConsoleCase {
  const char* name;
  Console console;
  Onto onto;
  bool append;  // `>>`, else `>`, which the shell empties first
  // What the redirected file holds afterwards, beyond what it held.
  std::string added;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleOntoAFile : public ::testing::TestWithParam<ConsoleCase> {};

// The run is refused with status 11 before anything is emptied, and the
// report never lands in the input.
TEST_P(ConsoleOntoAFile, IsRefusedAndChangesNothing) {
  const ConsoleCase& c = GetParam();
  Folder folder;
  const std::string input = "=ybegin\r\n..a\r\n=yend\r\n";
  const std::string old_output = "kept\r\n";
  write_file(folder / "in.txt", input);
  write_file(folder / "out.txt", old_output);
  const std::string target =
      folder / (c.onto == Onto::input ? "in.txt" : "out.txt");
  const int handle = c.console == Console::out ? 1 : 2;
  const int flags = O_WRONLY | (c.append ? O_APPEND : O_TRUNC);

  const RunResult got = testing_run::run_dot_mend(
      invocation::arguments(app::Switch::debug), folder.path(), [&] {
        const int fd = ::open(target.c_str(), flags);
        if (fd < 0 || ::dup2(fd, handle) < 0) ::_exit(126);
        ::close(fd);
      });

  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.status, 11);
  // The console that is not redirected shows the one report line, if the
  // report has a place to go.
  EXPECT_EQ(got.out, "");
  const bool report_on_err =
      c.console == Console::out;  // else it went into the file, or nowhere
  EXPECT_EQ(got.err, report_on_err ? kSharingReport : "");
  const std::string before = c.onto == Onto::input ? input : old_output;
  const std::string held = c.append ? before : "";
  EXPECT_EQ(read_file(target), held + c.added);
  if (c.onto == Onto::input) {
    EXPECT_EQ(read_file(folder / "out.txt"), old_output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShellPath, ConsoleOntoAFile,
    ::testing::Values(ConsoleCase{"OutTruncatingTheOutput", Console::out,
                                  Onto::output, false, ""},
                      ConsoleCase{"OutAppendedToTheOutput", Console::out,
                                  Onto::output, true, ""},
                      ConsoleCase{"OutAppendedToTheInput", Console::out,
                                  Onto::input, true, ""},
                      // The report goes where standard error was sent, but not
                      // into the input, which no byte may change.
                      ConsoleCase{"ErrTruncatingTheOutput", Console::err,
                                  Onto::output, false, kSharingReport},
                      ConsoleCase{"ErrAppendedToTheOutput", Console::err,
                                  Onto::output, true, kSharingReport},
                      ConsoleCase{"ErrAppendedToTheInput", Console::err,
                                  Onto::input, true, ""}),
    [](const ::testing::TestParamInfo<ConsoleCase>& param) {
      return std::string(param.param.name);
    });

// A console handle that is a pipe is no file of the run: an output into
// standard output's pipe would carry the banner and the summary inside the
// repair, an output into standard input's pipe would go to nobody (and a
// long post would block for ever), and an input from standard output's or
// standard error's pipe would read the tool's own console. Each is refused
// before anything is written. The repair can go down a pipe on a handle of
// its own, with the console elsewhere.
TEST(ShellPath, ConsolePipesAreNoFilesOfTheRun) {
  struct Case {
    const char* name;
    const char* input;
    const char* output;
    int pipe_onto;  // the handle that the pipe is given
    int status;
  };
  const Case cases[] = {
      {"output into standard output's pipe", "in.txt", "/dev/stdout", 1, 11},
      {"output into standard input's pipe", "in.txt", "/dev/stdin", 0, 11},
      {"input from standard output's pipe", "/dev/stdout", "out.txt", 1, 11},
      {"input from standard error's pipe", "/dev/stderr", "out.txt", 2, 11},
      {"output into a pipe on a handle of its own", "in.txt", "/dev/fd/3", 3,
       0},
  };
  const std::string repaired = "=ybegin\r\n.a\r\n=yend\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.txt", "=ybegin\r\n..a\r\n=yend\r\n");
    write_file(folder / "out.txt", "kept\r\n");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Standard input gets the end that reads, the others the end that
    // writes; the test holds the other end open, as `sleep 5 |` does.
    const int given = c.pipe_onto == 0 ? ends[0] : ends[1];
    const int held = c.pipe_onto == 0 ? ends[1] : ends[0];
    const int onto = c.pipe_onto;
    testing_run::Running running = testing_run::start_dot_mend(
        {c.input, c.output}, folder.path(), [given, onto] {
          ::dup2(given, onto);
          if (onto == 3) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::close(null);
          }
        });
    ::close(given);
    const std::string carried =
        c.pipe_onto == 0 ? "" : testing_run::read_up_to(held, 1 << 20, 20);
    const RunResult got = running.wait(20);
    ::close(held);

    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, c.status);
    const std::string report = c.status == 0 ? "" : kSharingReport;
    EXPECT_EQ(c.pipe_onto == 2 ? carried : got.err, report);
    if (c.pipe_onto == 3) {
      EXPECT_EQ(carried, repaired);
    } else if (c.pipe_onto == 1) {
      EXPECT_EQ(carried, "");
    }
    EXPECT_EQ(read_file(folder / "in.txt"), "=ybegin\r\n..a\r\n=yend\r\n");
    EXPECT_EQ(read_file(folder / "out.txt"), "kept\r\n");
  }
}

// --- Closed standard handles -------------------------------------------------

// Whatever standard handles are closed, the files of the run get handles of
// their own, and the trace goes nowhere rather than into the output.
TEST(ShellPath, ClosedStandardHandlesNeverBecomeTheRunsFiles) {
  const std::vector<std::vector<int>> closed_sets = {{0, 1}, {0, 1, 2}, {1, 2}};
  const Post& post = big_post();
  for (const std::vector<int>& closed : closed_sets) {
    std::string name;
    for (const int fd : closed) name += std::to_string(fd);
    SCOPED_TRACE("closed " + name);
    Folder folder;
    write_file(folder / "in.txt", post.damaged);

    // valgrind keeps handle 2 for its own messages and takes it back from
    // the program, so a run without standard error runs without the wrapper.
    const bool without_err =
        std::find(closed.begin(), closed.end(), 2) != closed.end();
    const auto close_them = [&closed] {
      for (const int fd : closed) ::close(fd);
    };
    const std::vector<std::string> args =
        invocation::arguments(app::Switch::debug);
    const RunResult got =
        without_err
            ? testing_run::run(testing_run::binary(), args, folder.path(),
                               close_them)
            : testing_run::run_dot_mend(args, folder.path(), close_them);

    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(read_file(folder / "out.txt") == post.repaired);
    EXPECT_EQ(read_file(folder / "in.txt"), post.damaged);
  }
}

// --- A limit of the memory ---------------------------------------------------

// Under a limit of its data segment a process may not start at all: the
// kernel cannot map its static storage (death by SIGSEGV inside exec, before
// the tool's first instruction) or the loader its libraries (status 127).
// Where that ends depends on the kernel and the loader, so it is found by a
// search. From there up, the run is refused for want of memory (status 11
// with its report, no file touched) or completes exactly; it is never ended
// by a signal. The binary runs without the test wrapper, as a checker such
// as valgrind needs far more memory than the tool.
TEST(ShellPath, MemoryLimitIsAnOpenFailureNeverAnAbort) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own memory does not fit a limit this low";
  }
  const std::string input = "=ybegin\r\n..a\r\n=yend\r\n";
  const std::string repaired = "=ybegin\r\n.a\r\n=yend\r\n";
  const auto run_under = [&input](rlim_t kib, Folder& folder) {
    write_file(folder / "in.txt", input);
    return testing_run::run(testing_run::binary(), {"in.txt", "out.txt"},
                            folder.path(), [kib] {
                              const rlimit data{kib * 1024, kib * 1024};
                              ::setrlimit(RLIMIT_DATA, &data);
                            });
  };
  // The lowest limit, in 8 KiB steps, at which no signal ends the run.
  rlim_t low = 0;
  rlim_t high = 4096;
  {
    Folder folder;
    ASSERT_EQ(run_under(high, folder).status, 0) << "the run needs more";
  }
  while (high - low > 8) {
    const rlim_t middle = (low + high) / 16 * 8;
    Folder folder;
    (run_under(middle, folder).signal == 0 ? high : low) = middle;
  }
  std::cout << "the run starts under a data limit of " << high << " KiB\n";

  int refused_for_memory = 0;
  int completed = 0;
  for (rlim_t kib = high; kib <= high + 1024 && completed < 4; kib += 8) {
    SCOPED_TRACE("data limit " + std::to_string(kib) + " KiB");
    Folder folder;
    const RunResult got = run_under(kib, folder);
    EXPECT_EQ(read_file(folder / "in.txt"), input);
    // Where the kernel puts the data segment varies from run to run, so
    // near the limit exec may still fail now and then: a SIGSEGV that left
    // no trace at all, no output file and no line printed.
    const bool not_started = got.signal == SIGSEGV && got.out.empty() &&
                             got.err.empty() &&
                             !std::filesystem::exists(folder / "out.txt");
    if (not_started) continue;
    ASSERT_EQ(got.signal, 0) << got.err;
    if (got.status == 127) {
      EXPECT_EQ(got.out, "");
      EXPECT_FALSE(std::filesystem::exists(folder / "out.txt"));
    } else if (got.status == 11) {
      ++refused_for_memory;
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err,
                "Dot_Mend - File open fail: Cannot allocate memory\r\n");
      EXPECT_FALSE(std::filesystem::exists(folder / "out.txt"));
    } else {
      ++completed;
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, banner("in.txt", "out.txt") + summary(1, 3, 1));
      EXPECT_EQ(read_file(folder / "out.txt"), repaired);
    }
  }
  std::cout << refused_for_memory << " limits refused for memory\n";
  EXPECT_GT(refused_for_memory, 0);
  EXPECT_GT(completed, 0);
}

// The environment of a user's shell, of 2.7 KiB: an LS_COLORS of
// 1.5 KiB, as dircolors gives, and the variables of a desktop login. It lies
// on the stack above the tool's own frames.
std::vector<std::string> shell_environment() {
  std::string colors = "LS_COLORS=rs=0:di=01;34:ln=01;36:mh=00:pi=40;33";
  for (int type = 0; colors.size() < 1536; ++type) {
    colors +=
        ":*.type" + std::to_string(type) + "=01;3" + std::to_string(type % 8);
  }
  std::vector<std::string> entries = {
      colors,
      "HOME=/home/user",
      "USER=user",
      "LOGNAME=user",
      "SHELL=/bin/bash",
      "LANG=en_US.UTF-8",
      "LANGUAGE=en_US:en",
      "TERM=xterm-256color",
      "COLORTERM=truecolor",
      "EDITOR=vim",
      "PAGER=less",
      "LESSOPEN=| /usr/bin/lesspipe %s",
      "LESSCLOSE=/usr/bin/lesspipe %s %s",
      "XDG_RUNTIME_DIR=/run/user/1000",
      "XDG_SESSION_TYPE=wayland",
      "XDG_SESSION_DESKTOP=gnome",
      "XDG_CURRENT_DESKTOP=GNOME",
      "XDG_CONFIG_DIRS=/etc/xdg/xdg-gnome:/etc/xdg",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
      "DESKTOP_SESSION=gnome",
      "GDMSESSION=gnome",
      "SSH_AUTH_SOCK=/run/user/1000/keyring/ssh",
      "GNOME_TERMINAL_SERVICE=:1.117",
      "VTE_VERSION=7006",
      "WAYLAND_DISPLAY=wayland-0",
      "DISPLAY=:0",
      "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.5RZ1Z1",
      "QT_IM_MODULE=ibus",
      "XMODIFIERS=@im=ibus",
      "GTK_MODULES=gail:atk-bridge",
      "HISTSIZE=10000",
      "HISTFILESIZE=20000",
      "MAIL=/var/mail/user",
      "OLDPWD=/home/user/news"};
  // The long ones, each of several folders.
  entries.push_back(
      std::string("PATH=/home/user/.local/bin:/usr/local/sbin:") +
      "/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games:" +
      "/usr/local/games:/snap/bin:/home/user/go/bin:/home/user/.cargo/bin");
  entries.push_back(
      std::string("XDG_DATA_DIRS=/usr/share/gnome:/home/user/.local/share/") +
      "flatpak/exports/share:/var/lib/flatpak/exports/share:" +
      "/usr/local/share/:/usr/share/");
  entries.push_back(std::string("GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/") +
                    "screen/5a0e8c2f_6a43_4d0b_9d4e_0c8f3c5e2b7a");
  entries.push_back(std::string("SESSION_MANAGER=local/host:@/tmp/.ICE-unix/") +
                    "1789,unix/host:/tmp/.ICE-unix/1789");
  return entries;
}

// Whether a run traced by strace reached the tool's main(): the first act
// there ignores SIGPIPE (textio/posix/posix_start_up.cc), which neither the
// loader nor the C library's start does.
bool reached_main(const std::string& log) {
  const std::size_t exec = log.rfind("execve(\"" + testing_run::binary());
  return exec != std::string::npos &&
         log.find("rt_sigaction(SIGPIPE, {sa_handler=SIG_IGN", exec) !=
             std::string::npos;
}

// The fixed buffers live in static storage, so the tool runs under a stack
// limit of 16 KiB, as `cat` does. The limit is set as a user sets it, by the
// shell's ulimit, in the environment of a user's shell. The system starts
// the stack up to 8 KiB below its top, at random, so that a run which needs
// too much fails only now and then: 60 runs show a failure of 1 in 12.
// Before main() the loader of a dynamic build needs more stack than the
// tool, and fails where the start is low (about 1 in 7 here): strace,
// which does not touch the stack, tells those apart.
TEST(ShellPath, RunsUnderASmallStack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need a stack of their own";
  if (testing_run::run("/bin/sh", {"-c", "command -v strace"}).status != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  const Post& post = big_post();
  std::size_t environment_size = 0;
  for (const std::string& entry : shell_environment()) {
    environment_size += entry.size() + 1;
  }
  ASSERT_GT(environment_size, 2560u);
  for (const app::Switch option : {app::Switch::debug, app::Switch::verify}) {
    SCOPED_TRACE(invocation::word_of(option));
    Folder folder;
    write_file(folder / "in.txt", post.damaged);
    std::vector<std::string> args = {"-i"};
    for (const std::string& entry : shell_environment()) args.push_back(entry);
    for (const std::string& word :
         {std::string("/usr/bin/strace"), std::string("-f"), std::string("-o"),
          folder / "log.txt", std::string("-e"),
          std::string("trace=execve,rt_sigaction"), std::string("-e"),
          std::string("signal=none"), std::string("/bin/bash"),
          std::string("-c"), std::string(R"(ulimit -s 16 && exec "$0" "$@")"),
          testing_run::binary()}) {
      args.push_back(word);
    }
    for (const std::string& arg : invocation::arguments(option)) {
      args.push_back(arg);
    }
    int in_main = 0;
    for (int run = 0; run < 60; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const RunResult got =
          testing_run::run("/usr/bin/env", args, folder.path());
      if (!reached_main(read_file(folder / "log.txt"))) {
        EXPECT_EQ(got.signal, SIGSEGV) << got.status << " " << got.err;
        continue;
      }
      ++in_main;
      ASSERT_EQ(got.signal, 0);
      EXPECT_EQ(got.status, 0);
      EXPECT_TRUE(read_file(folder / "out.txt") == post.repaired);
    }
    EXPECT_GT(in_main, 30);
  }
}

}  // namespace
