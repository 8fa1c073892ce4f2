// Runs of the real binary with -verify over posts that make it go back
// over a block, under the faults that the system makes: a limit of the file
// size at every point of the output, an interrupt at every write, a failed
// read, a failed cut, and an input that another process changes while the
// run goes back. strace makes the faults: it fails or interrupts the n-th
// call of a kind, as the system would.
//
// Whatever happens, status 0 or 14 leaves the complete result, 12 and 13
// an exact beginning of it and one report line, and an interrupt an exact
// beginning; the input never changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "count_of.h"
#include "run_binary.h"
#include "sanitized.h"
#include "yenc_post.h"

namespace {

using testing_run::Folder;
using testing_run::read_file;
using testing_run::RunResult;
using testing_run::write_file;
using testing_text::count_of;

// A post, and what a run without faults makes of it.
struct GoingBackPost {
  const char* name;
  std::string input;
  std::string result;
  int status = 0;  // of the run without faults
};

RunResult verify_run(const Folder& folder,
                     const testing_run::ChildSetup& setup = {}) {
  return testing_run::run_dot_mend({"in.txt", "out.txt", "-verify"},
                                   folder.path(), setup);
}

// Posts whose blocks -verify must read again, or write over.
const std::vector<GoingBackPost>& posts() {
  static const std::vector<GoingBackPost> all = [] {
    std::vector<GoingBackPost> list = {
        // Every line begins with two dots, the size fits the form as read,
        // the CRC neither: read again, and kept as first written.
        {"dots, wrong CRC", yenc_post::dots_with_wrong_crc(12500, 16), ""},
        // Saved clean: first written repaired, then written over as read.
        {"clean, kept as read", yenc_post::dotted_block(2000).clean, ""},
        // A line of one dot tells of a clean post, but the next block is
        // stuffed: first written as read, then written over repaired.
        {"stuffed after a clean block",
         "=ybegin line=128 size=2 name=one.bin\r\n.X\r\n=yend size=2\r\n" +
             yenc_post::dotted_block(2000).stuffed,
         ""},
    };
    for (GoingBackPost& post : list) {
      Folder folder;
      write_file(folder / "in.txt", post.input);
      post.status = verify_run(folder).status;
      post.result = read_file(folder / "out.txt");
    }
    return list;
  }();
  return all;
}

// What every run must leave: the input as it was, and an output that is
// the complete result with the clean run's status, or an exact beginning
// with one report line.
void expect_the_promise(const GoingBackPost& post, const Folder& folder,
                        const RunResult& got) {
  EXPECT_EQ(read_file(folder / "in.txt"), post.input);
  // An interrupt before the output is opened leaves none, which is an
  // exact beginning too.
  const std::string output = std::filesystem::exists(folder / "out.txt")
                                 ? read_file(folder / "out.txt")
                                 : "";
  if (got.status == post.status) {
    EXPECT_TRUE(output == post.result)
        << "status " << got.status << " with an output of " << output.size()
        << " bytes where the result has " << post.result.size();
    return;
  }
  EXPECT_TRUE(post.result.starts_with(output))
      << "an output of " << output.size() << " bytes that is no exact "
      << "beginning of the result's " << post.result.size();
  if (got.signal != 0) return;
  EXPECT_TRUE(got.status == 12 || got.status == 13) << got.status;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

TEST(GoingBack, PostsGoBackAsMeant) {
  const std::vector<GoingBackPost>& all = posts();
  EXPECT_EQ(all[0].status, 14);
  // Kept repaired: every line has lost a dot.
  std::string repaired = all[0].input;
  for (std::size_t at = repaired.find("\n.."); at != std::string::npos;
       at = repaired.find("\n..", at + 1)) {
    repaired.erase(at + 1, 1);
  }
  EXPECT_EQ(all[0].result, repaired);
  EXPECT_EQ(all[1].status, 0);
  EXPECT_EQ(all[1].result, all[1].input);
  EXPECT_EQ(all[2].status, 0);
  EXPECT_TRUE(all[2].result.ends_with(yenc_post::dotted_block(2000).clean));
}

// A limit of the file size anywhere in the output: below the result's
// size the run fails with 13 and keeps an exact beginning; at or above it,
// the run ends as it does without a limit.
TEST(GoingBack, FileSizeLimitAnywhereKeepsThePromise) {
  for (const GoingBackPost& post : posts()) {
    const std::size_t size = post.result.size();
    std::vector<rlim_t> limits;
    for (std::size_t limit = 1000; limit < size + 9000; limit += 7919) {
      limits.push_back(limit);
    }
    limits.push_back(size);
    limits.push_back(size - 1);
    for (const rlim_t limit : limits) {
      SCOPED_TRACE(std::string(post.name) + ", limit " + std::to_string(limit));
      Folder folder;
      write_file(folder / "in.txt", post.input);
      const RunResult got = verify_run(folder, [=] {
        const rlimit most{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &most);
      });
      EXPECT_EQ(got.signal, 0);
      if (limit >= size) {
        EXPECT_EQ(got.status, post.status);
      } else {
        EXPECT_EQ(got.status, 13);
        EXPECT_EQ(got.err, "Dot_Mend - File write fail: File too large\r\n");
      }
      expect_the_promise(post, folder, got);
    }
  }
}

bool have_strace() {
  return testing_run::run("/bin/sh", {"-c", "command -v strace"}).status == 0;
}

// strace's words before the binary: a build under the sanitizers leaves
// out the leak check, which cannot run under a tracer.
std::vector<std::string> strace_words(const std::string& calls,
                                      const std::string& fault) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
  return {"-o", "/dev/null",      "-E", "ASAN_OPTIONS=" + options,
          "-e", "trace=" + calls, "-e", fault};
}

// The run under strace, which injects `fault` ("inject=write:signal=
// SIGINT:when=3", say) into the calls of `calls`.
// No core files: several of the signals that end a run dump core.
RunResult run_under_strace(const Folder& folder, const std::string& calls,
                           const std::string& fault,
                           const std::string& option = "-verify") {
  std::vector<std::string> args = strace_words(calls, fault);
  for (const std::string& word :
       {testing_run::binary(), std::string("in.txt"), std::string("out.txt")}) {
    args.push_back(word);
  }
  if (!option.empty()) args.push_back(option);
  return testing_run::run("strace", args, folder.path(), [] {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  });
}

// An interrupt at each write of the run, of each of the three signals
// that end a run: the output is an exact beginning of the result, and the
// run ends by the signal.
TEST(GoingBack, InterruptAtEveryWriteLeavesAnExactBeginning) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const GoingBackPost& post : posts()) {
    int interrupted = 0;
    for (int n = 1;; ++n) {
      const int signal = n % 3 == 0 ? SIGTERM : n % 5 == 0 ? SIGHUP : SIGINT;
      SCOPED_TRACE(std::string(post.name) + ", signal " +
                   std::to_string(signal) + " at write " + std::to_string(n));
      Folder folder;
      write_file(folder / "in.txt", post.input);
      const RunResult got =
          run_under_strace(folder, "write",
                           "inject=write:signal=" + std::to_string(signal) +
                               ":when=" + std::to_string(n));
      expect_the_promise(post, folder, got);
      if (got.status == post.status) break;  // no n-th write
      // strace ends as its child did: by the signal, which it passes on.
      EXPECT_EQ(got.signal, signal) << got.status << " " << got.err;
      ++interrupted;
      ASSERT_LT(n, 200);
    }
    EXPECT_GT(interrupted, 40) << post.name;
  }
}

// Every signal whose default action ends the process, and that a process
// can catch: SIGPIPE and SIGXFSZ are left out, which the tool ignores, so
// that a write they stop is a failed write. Under the sanitizers, SIGSEGV,
// SIGBUS and SIGFPE are theirs, which report the fault and end the run.
std::vector<int> ending_signals() {
  std::vector<int> all = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,
                          SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV,
                          SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                          SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    all.push_back(signal);
  }
  if (kSanitized) {
    std::erase_if(all, [](int signal) {
      return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
    });
  }
  return all;
}

// Each of those signals at a few writes of each run: the same cut as of
// SIGINT there, and the run ends by the signal, as its default action ends
// it. The three signals above are tried at every write.
TEST(GoingBack, EverySignalThatEndsTheRunCutsAsAnInterrupt) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const GoingBackPost& post : posts()) {
    for (const int n : {12, 45}) {
      const std::string at = ":when=" + std::to_string(n);
      Folder first;
      write_file(first / "in.txt", post.input);
      const RunResult interrupted =
          run_under_strace(first, "write", "inject=write:signal=SIGINT" + at);
      ASSERT_EQ(interrupted.signal, SIGINT) << post.name << " at write " << n;
      const std::string cut = read_file(first / "out.txt");
      for (const int signal : ending_signals()) {
        SCOPED_TRACE(std::string(post.name) + ", signal " +
                     std::to_string(signal) + " at write " + std::to_string(n));
        Folder folder;
        write_file(folder / "in.txt", post.input);
        const RunResult got = run_under_strace(
            folder, "write",
            "inject=write:signal=" + std::to_string(signal) + at);
        EXPECT_EQ(got.signal, signal) << got.status << " " << got.err;
        EXPECT_TRUE(read_file(folder / "out.txt") == cut);
        expect_the_promise(post, folder, got);
      }
    }
  }
}

// SIGPIPE and SIGXFSZ, which the tool ignores from its start, do not end
// the run: their fault comes as a failed write, where there is one.
TEST(GoingBack, SignalsOfAFailedWriteAreIgnored) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const GoingBackPost& post = posts()[1];
  for (const char* signal : {"SIGPIPE", "SIGXFSZ"}) {
    SCOPED_TRACE(signal);
    Folder folder;
    write_file(folder / "in.txt", post.input);
    const RunResult got = run_under_strace(
        folder, "write",
        std::string("inject=write:signal=") + signal + ":when=20");
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, post.status);
    expect_the_promise(post, folder, got);
  }
}

// A first block kept as read, which shows a line with one dot and then
// lines with two, and a stuffed block after it: that one is first written
// as read, then written over repaired, which is shorter. When the cut
// before writing it over fails, the file holds bytes of the first form
// past those written over it, until the close cuts them; an interrupt
// before the close must cut them too.
TEST(GoingBack, InterruptAfterAFailedCutCutsWhatLiesPastTheBytesWritten) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  std::string kept = "=ybegin line=128 size=402 name=kept.bin\r\n.X\r\n";
  for (int line = 0; line < 100; ++line) kept += "..ab\r\n";
  kept += "=yend size=402\r\n";
  const GoingBackPost post = [&] {
    GoingBackPost made{"kept, then stuffed",
                       kept + yenc_post::dotted_block(3000).stuffed, ""};
    Folder folder;
    write_file(folder / "in.txt", made.input);
    const RunResult got = verify_run(folder);
    made.status = got.status;
    made.result = read_file(folder / "out.txt");
    EXPECT_NE(got.out.find("Part 1: kept as read"), std::string::npos)
        << got.out;
    EXPECT_NE(got.out.find("Part 2: verified"), std::string::npos) << got.out;
    return made;
  }();
  ASSERT_EQ(post.status, 0);
  ASSERT_TRUE(post.result.ends_with(yenc_post::dotted_block(3000).clean));
  Folder folder;
  write_file(folder / "in.txt", post.input);
  // Only the calls on the two files count (-P), not the loader's or a
  // sanitizer's: the first cut empties the output as it is opened, and the
  // first close is the input's, after the last block is decided.
  const std::string canonical =
      std::filesystem::canonical(folder.path()).string();
  std::vector<std::string> args =
      strace_words("ftruncate,close", "inject=ftruncate:error=EIO:when=2");
  args.insert(args.end(),
              {"-e", "inject=close:signal=SIGINT:when=1", "-P",
               canonical + "/in.txt", "-P", canonical + "/out.txt"});
  for (const std::string& word :
       {testing_run::binary(), std::string("in.txt"), std::string("out.txt"),
        std::string("-verify")}) {
    args.push_back(word);
  }
  const RunResult got = testing_run::run("strace", args, folder.path());
  EXPECT_EQ(got.signal, SIGINT) << got.status << " " << got.err;
  const std::string output = read_file(folder / "out.txt");
  // The whole result is written by then: nothing but it stays.
  EXPECT_TRUE(post.result.starts_with(output))
      << output.size() << " bytes, of which "
      << (output.size() > post.result.size()
              ? output.size() - post.result.size()
              : 0)
      << " past the result's " << post.result.size();
  EXPECT_GT(output.size(), kept.size());
  expect_the_promise(post, folder, got);
}

// A run that was started with a signal ignored, as a job of a script in
// the background or under nohup, goes on to its end.
TEST(GoingBack, AnIgnoredInterruptStaysIgnored) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const GoingBackPost& post = posts()[1];
  for (const int signal :
       {SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGTERM, SIGRTMIN + 2}) {
    SCOPED_TRACE(signal);
    Folder folder;
    write_file(folder / "in.txt", post.input);
    const std::string number = std::to_string(signal);
    std::vector<std::string> args = {
        "-c",
        "trap '' " + number + "; exec strace \"$@\" in.txt out.txt -verify",
        "sh"};
    for (const std::string& word :
         strace_words("write", "inject=write:signal=" + number + ":when=5")) {
      args.push_back(word);
    }
    args.push_back(testing_run::binary());
    const RunResult got = testing_run::run("/bin/sh", args, folder.path());
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, post.status);
    expect_the_promise(post, folder, got);
  }
}

// Without -verify an interrupt ends the run as the system ends it: the
// output keeps what was written out, an exact beginning of the repair.
TEST(GoingBack, PlainRunInterruptedKeepsWhatWasWritten) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const std::string input = yenc_post::dotted_block(2000).stuffed;
  Folder folder;
  write_file(folder / "in.txt", input);
  testing_run::run_dot_mend({"in.txt", "full.txt"}, folder.path());
  const std::string full = read_file(folder / "full.txt");
  const RunResult got = run_under_strace(
      folder, "write", "inject=write:signal=SIGINT:when=20", "");
  EXPECT_EQ(got.signal, SIGINT);
  const std::string output = read_file(folder / "out.txt");
  EXPECT_GT(output.size(), 10 * 4096u);
  EXPECT_LT(output.size(), full.size());
  EXPECT_TRUE(full.starts_with(output));
}

// A read that fails, at reads spread over each run, while the run reads a
// block for the first time, reads it again, or writes it over.
TEST(GoingBack, FailedReadAnywhereKeepsThePromise) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const GoingBackPost& post : posts()) {
    for (int n = 4;; n += 9) {
      SCOPED_TRACE(std::string(post.name) + ", read " + std::to_string(n));
      Folder folder;
      write_file(folder / "in.txt", post.input);
      const RunResult got = run_under_strace(
          folder, "read", "inject=read:error=EIO:when=" + std::to_string(n));
      expect_the_promise(post, folder, got);
      if (got.status == post.status) break;
      EXPECT_EQ(got.status, 12);
      EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
      ASSERT_LT(n, 400);
    }
  }
}

// A cut that fails before a block is written over: the run writes over it
// all the same, and the close cuts what lies beyond the result.
TEST(GoingBack, FailedCutIsWrittenOver) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const GoingBackPost& post : posts()) {
    SCOPED_TRACE(post.name);
    Folder folder;
    write_file(folder / "in.txt", post.input);
    // The first cut empties the output as it is opened.
    const RunResult got = run_under_strace(folder, "ftruncate",
                                           "inject=ftruncate:error=EIO:when=2");
    EXPECT_EQ(got.status, post.status) << got.err;
    expect_the_promise(post, folder, got);
  }
}

// Another process writes other bytes of the same size into the input while
// the run waits to go back: a failed read, and the output ends where the
// block began.
TEST(GoingBack, InputChangedWhileGoingBackIsAFailedRead) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const GoingBackPost& post = posts()[1];
  std::string other = post.input;
  other[other.size() / 2] = other[other.size() / 2] == 'a' ? 'b' : 'a';
  Folder folder;
  write_file(folder / "in.txt", post.input);
  std::vector<std::string> args =
      strace_words("lseek", "inject=lseek:delay_enter=1500000:when=1");
  for (const std::string& word :
       {testing_run::binary(), std::string("in.txt"), std::string("out.txt"),
        std::string("-verify")}) {
    args.push_back(word);
  }
  testing_run::Running running =
      testing_run::start("strace", args, folder.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  write_file(folder / "in.txt", other);
  const RunResult got = running.wait();
  EXPECT_EQ(got.status, 12);
  EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
  const std::string ybegin = post.input.substr(0, post.input.find('\n') + 1);
  EXPECT_EQ(read_file(folder / "out.txt"), ybegin);
}

// Through a pipe the run cannot go back: a block waits in a temporary
// file from its first line with two dots until it is decided. The same
// post on each path that a shell gives, through real pipes: the file to
// file run, the input through a pipe, the output through one, and both.
struct PipePath {
  const char* name;
  const char* script;  // $0 is the binary; it writes its status to "status"
};

const PipePath kPipePaths[] = {
    {"file to file", R"("$0" in.txt out.txt -verify; echo $? >status)"},
    {"input through a pipe",
     R"(cat in.txt | "$0" /dev/stdin out.txt -verify; echo $? >status)"},
    {"output through a pipe",
     R"(exec 4>&1; { "$0" in.txt /dev/fd/3 -verify 3>&1 1>&4 4>&-;)"
     R"( echo $? >status; } | cat >out.txt)"},
    {"both through pipes",
     R"(exec 4>&1; { cat in.txt | "$0" /dev/stdin /dev/fd/3 -verify 3>&1 )"
     R"(1>&4 4>&-; echo $? >status; } | cat >out.txt)"},
};

struct PipeRun {
  int status = -1;
  std::string verdicts;  // what the run prints after its banner
  std::string output;
};

PipeRun run_through(const PipePath& path, const std::string& input,
                    const std::string& tmpdir = "") {
  Folder folder;
  write_file(folder / "in.txt", input);
  const std::string script =
      (tmpdir.empty() ? "" : "TMPDIR='" + tmpdir + "'; export TMPDIR; ") +
      path.script;
  const RunResult got = testing_run::run(
      "/bin/sh", {"-c", script, testing_run::binary()}, folder.path());
  PipeRun run;
  const std::string status = read_file(folder / "status");
  run.status = status.empty() ? -1 : std::stoi(status);
  run.verdicts =
      got.out.substr(std::min(got.out.find("\r\n    Part "), got.out.size()));
  run.output = read_file(folder / "out.txt");
  EXPECT_EQ(got.status, 0) << got.err;
  return run;
}

std::string with_crlf(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// A block of `lines` lines of 100 bytes, none of which begins with a dot.
std::string plain_block(int lines) {
  std::string data;
  std::string text;
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < 100; ++j) {
      const char c = static_cast<char>('a' + (i + j) % 26);
      text += c;
      data += static_cast<char>(c - 42);
    }
    text += "\r\n";
  }
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x",
                static_cast<unsigned>(yenc_post::crc32(data)));
  const std::string size = std::to_string(data.size());
  return "=ybegin line=128 size=" + size + " name=plain.bin\r\n" + text +
         "=yend size=" + size + " crc32=" + crc + "\r\n";
}

// A post saved correctly by an encoder that leaves a leading dot as it is,
// in CR LF lines: first a block larger than the temporary file's buffer
// whose lines all begin with two dots, before anything has shown how the
// post was saved, so that the run writes it first as repaired; a block
// without a line that begins with a dot, which is verified; then `parts`
// parts of `part_size` bytes, each with lines that begin with two dots,
// kept as read.
std::string leading_dots_post(std::size_t part_size, std::size_t parts) {
  yenc_post::Options options;
  options.seed = 28;
  options.size = part_size * parts;
  options.parts = parts;
  return yenc_post::dotted_block(8000).clean + plain_block(1000) +
         with_crlf(yenc_post::clean_text(yenc_post::make_post(options)));
}

// The verdict lines of a run, without the summary.
std::string verdict_lines(const std::string& verdicts) {
  return verdicts.substr(0, verdicts.find("\r\n  Parts Found:"));
}

// The post comes out byte for byte on every path, with the verdicts of the
// file-to-file run and status 0: parts of 768,000 bytes, and of 150 KiB.
TEST(ThroughPipes, APostSavedCorrectlyComesOutAsItWentIn) {
  for (const std::size_t part_size :
       {std::size_t{768000}, std::size_t{153600}}) {
    const std::string post = leading_dots_post(part_size, 4000000 / part_size);
    const PipeRun files = run_through(kPipePaths[0], post);
    ASSERT_EQ(files.status, 0) << files.verdicts;
    ASSERT_TRUE(files.output == post);
    EXPECT_GE(count_of(files.verdicts, ": kept as read"), 2u) << files.verdicts;
    EXPECT_GE(count_of(files.verdicts, ": verified"), 1u) << files.verdicts;
    for (const PipePath& path : kPipePaths) {
      SCOPED_TRACE(std::string(path.name) + ", parts of " +
                   std::to_string(part_size));
      const PipeRun got = run_through(path, post);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.verdicts, files.verdicts);
      EXPECT_TRUE(got.output == post) << "an output of " << got.output.size()
                                      << " bytes for a post of " << post.size();
    }
  }
}

// A stuffed block after a clean one: the run guesses the form as read,
// and through a pipe, too, writes the repair that passes.
TEST(ThroughPipes, AStuffedBlockAfterACleanOneIsRepaired) {
  const yenc_post::DottedBlock block = yenc_post::dotted_block(8000);
  const std::string post = block.clean + "text\r\n" + block.stuffed;
  const PipeRun files = run_through(kPipePaths[0], post);
  ASSERT_EQ(files.status, 0);
  ASSERT_EQ(verdict_lines(files.verdicts),
            "\r\n    Part 1: kept as read  'clean.bin'\r\n"
            "    Part 2: verified  'clean.bin'");
  ASSERT_TRUE(files.output == block.clean + "text\r\n" + block.clean);
  for (const PipePath& path : kPipePaths) {
    SCOPED_TRACE(path.name);
    const PipeRun got = run_through(path, post);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.verdicts, files.verdicts);
    EXPECT_TRUE(got.output == files.output);
  }
}

// Where no temporary file can be made (a temporary folder that is not
// there), a run through a pipe writes the form it chose, and the verdict
// says that the block could not be kept; the file-to-file run needs none.
TEST(ThroughPipes, WithoutATemporaryFileABlockCouldNotBeKept) {
  const std::string post = leading_dots_post(153600, 3);
  const PipeRun files = run_through(kPipePaths[0], post, "/nonexistent");
  ASSERT_EQ(files.status, 0);
  std::string repaired = yenc_post::dotted_block(8000).clean;
  for (std::size_t at = repaired.find("\n.."); at != std::string::npos;
       at = repaired.find("\n..", at + 1)) {
    repaired.erase(at + 1, 1);
  }
  for (const PipePath& path : kPipePaths) {
    if (std::string(path.name) == "file to file") continue;
    SCOPED_TRACE(path.name);
    const PipeRun got = run_through(path, post, "/nonexistent");
    EXPECT_EQ(got.status, 14);
    EXPECT_TRUE(got.verdicts.starts_with(
        "\r\n    Part 1: could not be kept  'clean.bin'\r\n"))
        << got.verdicts;
    // The other blocks as the file-to-file run has them.
    const std::string lines = verdict_lines(got.verdicts);
    const std::string expected = verdict_lines(files.verdicts);
    EXPECT_EQ(lines.substr(lines.find("\r\n    Part 2")),
              expected.substr(expected.find("\r\n    Part 2")))
        << got.verdicts;
    EXPECT_TRUE(got.output.starts_with(repaired));
    EXPECT_TRUE(got.output.substr(repaired.size()) ==
                post.substr(yenc_post::dotted_block(8000).clean.size()));
  }
}

// Into a pipe -verify asks for a pipe that takes a usual part at once;
// the plain run leaves the pipe as it is. The output is a FIFO whose
// reading end the test holds, so that the pipe outlives the run; the post
// is small enough for the pipe as it was made.
TEST(ThroughPipes, IntoAPipeTheCheckAsksForALargerPipe) {
  const yenc_post::DottedBlock block = yenc_post::dotted_block(200);
  ASSERT_LT(block.stuffed.size(), 32768u);
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "-verify" : "plain");
    Folder folder;
    write_file(folder / "in.txt", block.stuffed);
    const std::string fifo = folder / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int made = ::fcntl(reader, F_GETPIPE_SZ);
    std::vector<std::string> args = {"in.txt", "out.fifo"};
    if (verify) args.emplace_back("-verify");
    const RunResult got =
        testing_run::run(testing_run::binary(), args, folder.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(::fcntl(reader, F_GETPIPE_SZ), verify ? 1 << 20 : made);
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);
    EXPECT_TRUE(output == block.clean);
  }
}

// From a pipe into a file, an interrupt at a write of the output or of the
// temporary file leaves an exact beginning of the result: the block still
// undecided is cut off, also while it is written over.
TEST(ThroughPipes, AnInterruptAnywhereLeavesAnExactBeginning) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const yenc_post::DottedBlock block = yenc_post::dotted_block(8000);
  const std::string post = block.clean + "text\r\n" + block.stuffed;
  const PipeRun files = run_through(kPipePaths[0], post);
  ASSERT_EQ(files.status, 0);
  int interrupted = 0;
  for (int n = 1;; n += 7) {
    SCOPED_TRACE("SIGINT at write " + std::to_string(n));
    Folder folder;
    write_file(folder / "in.txt", post);
    std::vector<std::string> args = {
        "-c", R"(cat in.txt | exec strace "$@" /dev/stdin out.txt -verify)",
        "sh"};
    for (const std::string& word : strace_words(
             "write", "inject=write:signal=SIGINT:when=" + std::to_string(n))) {
      args.push_back(word);
    }
    args.push_back(testing_run::binary());
    const RunResult got = testing_run::run("/bin/sh", args, folder.path());
    const std::string output = std::filesystem::exists(folder / "out.txt")
                                   ? read_file(folder / "out.txt")
                                   : "";
    EXPECT_TRUE(files.output.starts_with(output))
        << "an output of " << output.size() << " bytes that is no exact "
        << "beginning of the result's " << files.output.size();
    if (got.signal == 0 && got.status == 0) {
      EXPECT_TRUE(output == files.output);
      break;
    }
    // The shell reports the end of its pipeline by the signal as 128 + 2.
    EXPECT_EQ(got.status, 128 + SIGINT) << got.signal << " " << got.err;
    ++interrupted;
    ASSERT_LT(n, 2000);
  }
  EXPECT_GT(interrupted, 20);
}

}  // namespace

namespace {

// The CRC of a keyword line counts wherever it lies: 2,100 blanks before a
// wrong one fail the block, 2,024 before the right one, which then lies
// across the end of the line's first 2047 bytes, pass it, and a clean
// block whose =yend line is read again whole is kept as read.
TEST(GoingBack, KeywordFieldsPast2047BytesCount) {
  const auto crc_of = [](const std::string& data) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(yenc_post::crc32(data)));
    return std::string(text);
  };
  const auto post = [](const std::string& lines, std::size_t size,
                       std::size_t blanks, const std::string& crc) {
    return "=ybegin line=128 size=" + std::to_string(size) +
           " name=abc.txt\r\n" + lines + "=yend size=" + std::to_string(size) +
           std::string(blanks, ' ') + "crc32=" + crc + "\r\n";
  };
  // "abc" is 37 38 39, each byte plus 42; ".." begins 04 04.
  const std::string abc = crc_of("789");
  const std::string dots = crc_of("\x04\x04\x38\x39");
  const struct {
    const char* name;
    std::string input;
    std::string output;
    const char* verdict;
    int status;
  } cases[] = {
      {"a wrong CRC past 2047 bytes", post("abc\r\n", 3, 2100, "00000000"),
       post("abc\r\n", 3, 2100, "00000000"), "check failed", 14},
      {"the right CRC across byte 2047", post("abc\r\n", 3, 2024, abc),
       post("abc\r\n", 3, 2024, abc), "verified", 0},
      {"a clean block, its CRC past 2047 bytes, read again",
       post("..bc\r\n", 4, 3000, dots), post("..bc\r\n", 4, 3000, dots),
       "kept as read", 0},
      {"a stuffed block, its CRC past 2047 bytes",
       post("...bc\r\n", 4, 3000, dots), post("..bc\r\n", 4, 3000, dots),
       "verified", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.txt", c.input);
    const RunResult got = verify_run(folder);
    EXPECT_EQ(got.status, c.status);
    EXPECT_NE(got.out.find(std::string("\r\n    Part 1: ") + c.verdict +
                           "  'abc.txt'\r\n"),
              std::string::npos)
        << got.out;
    EXPECT_EQ(got.err, c.status == 0
                           ? ""
                           : "Dot_Mend - Part check fail: 1 of 1 parts\r\n");
    EXPECT_EQ(read_file(folder / "out.txt"), c.output);
    EXPECT_EQ(read_file(folder / "in.txt"), c.input);
  }
}

}  // namespace
