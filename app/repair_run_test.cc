// The whole run over the fake host: what the command line picks, the opens
// and their failures, faults during the pass and the statuses they give.
#include "app/repair_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_text.h"
#include "fake_host.h"
#include "fake_run.h"

namespace {

using console_text::Failure;
using console_text::report;
using console_text::summary;
using console_text::Trace;
using fake_run::Outcome;
using fake_run::run;
using testing_host::Call;
using testing_host::FakeHost;

// What a command line makes of the run: the usage error, or a repair with
// the trace, the check or neither.
enum class Mode { usage, plain, trace, verify };

struct CommandLineCase {
  std::vector<std::string> args;  // argv[1] on
  Mode mode;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.args.size() << " arguments:";
  // The quotes make an empty argument, or the trailing blank of "-debug ", visible in a failure.
  for (const std::string& arg : c.args) *os << " '" << arg << "'";
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// The switch counts only as the exact third of three arguments, in any
// letter case; fewer than two names are the usage error, and open nothing.
TEST_P(CommandLineTest, PicksUsageOrTheSwitch) {
  const CommandLineCase& c = GetParam();
  FakeHost host;
  // A block whose size and CRC-32 fit its repair.
  host.add_file("in.txt",
                "=ybegin line=128 size=3 name=a.bin\n..Kx\n"
                "=yend size=3 crc32=e5b308ba\n");
  const Outcome got = run(host, c.args);
  EXPECT_EQ(got.err, "");
  if (c.mode == Mode::usage) {
    EXPECT_EQ(got.status, 30);
    EXPECT_EQ(got.out, console_text::kUsage);
    EXPECT_EQ(host.calls(Call::open), 0);
    EXPECT_FALSE(host.exists("out.txt"));
    return;
  }
  const std::string shown =
      c.mode == Mode::plain
          ? console_text::banner("in.txt", "out.txt", Trace::off) +
                summary(1, 3, 1)
      : c.mode == Mode::trace
          ? console_text::banner("in.txt", "out.txt", Trace::on) +
                "\r\n    Part 1"
                "\r\n      Line     2:  Len: 5" +
                summary(1, 3, 1)
          : console_text::checked_banner("in.txt", "out.txt") +
                "\r\n    Part 1: verified  'a.bin'" +
                console_text::checked_summary(1, 3, 1, 1, 0);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, shown);
  EXPECT_EQ(host.contents("out.txt"),
            "=ybegin line=128 size=3 name=a.bin\r\n.Kx\r\n"
            "=yend size=3 crc32=e5b308ba\r\n");
}

// A single empty argument is still one name too few, so it is the usage error and not a failed
// open. A word must match a switch as a whole, so "-debu", "-debugx" and "-debug " with its blank
// leave the run plain. A fourth argument does the same wherever the switch stands, even if that
// argument is a switch itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, Mode::usage},
        CommandLineCase{{"in.txt"}, Mode::usage},
        CommandLineCase{{"new.txt"}, Mode::usage},
        CommandLineCase{{""}, Mode::usage},
        CommandLineCase{{"-debug"}, Mode::usage},
        CommandLineCase{{"in.txt", "out.txt"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-debug"}, Mode::trace},
        CommandLineCase{{"in.txt", "out.txt", "-DEBUG"}, Mode::trace},
        CommandLineCase{{"in.txt", "out.txt", "-DeBuG"}, Mode::trace},
        CommandLineCase{{"in.txt", "out.txt", "-verify"}, Mode::verify},
        CommandLineCase{{"in.txt", "out.txt", "-VeRiFy"}, Mode::verify},
        CommandLineCase{{"in.txt", "out.txt", "-debugx"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-debu"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "/debug"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-d"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "debug"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-debug "}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", ""}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-verif"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-debug", "more"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-debug", "-debug"}, Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "-verify", "-debug"},
                        Mode::plain},
        CommandLineCase{{"in.txt", "out.txt", "more", "-debug"}, Mode::plain}));

// Whatever the reason, the run must end with 11, one report, no console text and the files as they
// were. The name rows probe the limit of 511 bytes: 512 is the first length refused, and the
// output name of 600 is refused although the input named beside it exists.
TEST(RunTest, FailedOpensReportAndLeaveFilesAlone) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"missing_input",
       {"gone.txt", "out.txt"},
       report(Failure::open, "No such file or directory")},
      {"empty_input_name",
       {"", "out.txt"},
       report(Failure::open, "No file name given")},
      {"output_is_input", {"in.txt", "in.txt"}, console_text::kSharingReport},
      {"output_is_a_link_to_input",
       {"in.txt", "link.txt"},
       console_text::kSharingReport},
      {"input_name_over_511",
       {std::string(512, 'n'), "out.txt"},
       report(Failure::open, "File name too long")},
      {"output_name_over_511",
       {"in.txt", std::string(600, 'n')},
       report(Failure::open, "File name too long")},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add_file("in.txt", "..keep\n");
    // A second name for the same file. Comparing the two names as text would miss that the output
    // is the input, and opening it for writing would cost the text that is checked below.
    host.link("in.txt", "link.txt");
    const Outcome got = run(host, c.args);
    EXPECT_EQ(got.status, 11) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    // The banner is printed once both files are open, so not even that may appear here.
    EXPECT_EQ(got.out, "") << c.name;
    EXPECT_FALSE(host.exists("out.txt")) << c.name;
    EXPECT_EQ(host.contents("in.txt"), "..keep\n") << c.name;
    // Where the output is what gets refused, the input may be open by then, and its handle must
    // not be left behind.
    EXPECT_EQ(host.open_handles(), 0) << c.name;
  }
}

TEST(RunTest, OutputInMissingFolderClosesTheInput) {
  FakeHost host;
  host.add_file("in.txt", "x\n");
  // Makes the open of this one name fail with ENOENT, the error that a real system gives for a
  // missing folder.
  host.refuse("no/out.txt", ENOENT);
  const Outcome got = run(host, {"in.txt", "no/out.txt"});
  EXPECT_EQ(got.status, 11);
  EXPECT_EQ(got.err, report(Failure::open, "No such file or directory"));
  EXPECT_EQ(got.out, "");
  // The input was already open when the output failed, so zero shows that it was closed again.
  EXPECT_EQ(host.open_handles(), 0);
}

// A fault in the pass ends it with a report, the summary and a status that
// says the output is incomplete; what was written is an exact prefix.
TEST(RunTest, FaultsDuringThePassAreReported) {
  // With 2000 lines the input comes to 22898 bytes and its repair to 22899. The faults below need
  // that bulk: a short text would have no third write of the output to fail, and its first read
  // would already deliver everything.
  std::string input = "=ybegin\n";
  for (int i = 0; i < 2000; ++i) input += "..line " + std::to_string(i) + "\n";
  std::string repaired = "=ybegin\r\n";
  for (int i = 0; i < 2000; ++i) {
    repaired += ".line " + std::to_string(i) + "\r\n";
  }
  // The two closes differ. By the time the input is closed its text has been copied, so a failure
  // there leaves status 0 and no report. A failed close of the output counts as a failed write,
  // since it may have lost the last buffer.
  const struct {
    const char* name;
    Call call;
    // Counted from 1, among the calls of the same kind in one run.
    int nth;
    int status;
    std::string err;
  } cases[] = {
      {"second_read", Call::read, 2, 12,
       report(Failure::read, "Input/output error")},
      {"first_output_write", Call::write, 1, 13,
       report(Failure::write, "Input/output error")},
      {"third_output_write", Call::write, 3, 13,
       report(Failure::write, "Input/output error")},
      // Closes: the input's is first, the output's second.
      {"output_close", Call::close, 2, 13,
       report(Failure::write, "Input/output error")},
      {"input_close", Call::close, 1, 0, ""},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add_file("in.txt", input);
    host.fail(c.call, c.nth);
    const Outcome got = run(host, {"in.txt", "out.txt"});
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    // The counts depend on how far the pass got before the fault, so the test asks just that the
    // summary is there.
    EXPECT_NE(got.out.find("Lines Processed"), std::string::npos) << c.name;
    const std::string& output = host.contents("out.txt");
    // If the output were longer than the repair, substr() would give the whole repair and the two
    // would differ, so bytes too many fail here as well. An empty output passes, which suits a
    // fault in the first write.
    EXPECT_EQ(output, repaired.substr(0, output.size())) << c.name;
    if (c.call == Call::close) {
      EXPECT_EQ(output, repaired) << c.name;
    }
    // A complete copy is a prefix of the repair too, so the test above would pass even if the
    // fault had never struck. Being strictly shorter shows that the pass was really cut off.
    if (c.call != Call::close) {
      EXPECT_LT(output.size(), repaired.size()) << c.name;
    }
    EXPECT_EQ(host.contents("in.txt"), input) << c.name;
  }
}

// The console is not the output: its failures change nothing.
TEST(RunTest, FailedConsoleWritesAreIgnored) {
  FakeHost host;
  host.add_file("in.txt", "=ybegin\n..a\n");
  // Standard output is written only by the exit clean-up, after the file.
  host.fail(Call::write, 2);
  // The repaired text is short enough to reach the file in one write, so the second write of the
  // run, the one set to fail, is the console's.
  const Outcome got = run(host, {"in.txt", "out.txt"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(host.contents("out.txt"), "=ybegin\r\n.a\r\n");
  // Shows that the fault did strike the console: the banner and the summary are lost, while the
  // status and the file are those of a good run.
  EXPECT_EQ(got.out, "");
}

}  // namespace
