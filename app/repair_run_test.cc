#include "app/repair_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "repair_model.h"

namespace {

using repair_model::to_crlf;
using testing_host::Call;
using testing_host::FakeHost;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// One run from the command line to the exit clean-up, as main() does it.
Outcome run(FakeHost& host, std::vector<std::string> args) {
  args.insert(args.begin(), "Dot_Mend");
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  textio::TextIo io(host);
  const auto status =
      app::run_repair(io, static_cast<int>(args.size()), argv.data());
  io.finish();
  return {static_cast<int>(status), host.standard_output(),
          host.standard_error()};
}

std::string banner(bool debug) {
  return to_crlf(std::string("\nDot_Mend Version V0.12 10-05-2002") +
                 (debug ? "\n  Debug Enabled" : "") +
                 "\n  Input file:  'in.txt'\n  Output file: 'out.txt'");
}

std::string summary(int parts, int lines, int fixed) {
  return to_crlf("\n  Parts Found:     " + std::to_string(parts) +
                 "\n  Lines Processed: " + std::to_string(lines) +
                 "\n  Lines Fixed:     " + std::to_string(fixed) + "\n");
}

struct PassCase {
  const char* name;
  std::string input;     // as stored on disk
  std::string expected;  // the output file, with LF for CR LF
  std::string trace;     // with LF for CR LF
  int parts, lines, fixed;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassTest, WritesRepairTraceAndCounts) {
  const PassCase& c = GetParam();
  FakeHost host;
  host.add_file("in.txt", c.input);
  const Outcome got = run(host, {"in.txt", "out.txt", "-debug"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(host.contents("out.txt"), to_crlf(c.expected));
  EXPECT_EQ(got.out, banner(true) + to_crlf(c.trace) +
                         summary(c.parts, c.lines, c.fixed));
  EXPECT_EQ(host.contents("in.txt"), c.input);
}

const std::string kLong(3000, 'x');
const std::string k2047(2047, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, PassTest,
    ::testing::Values(
        PassCase{"worked_example",
                 "header\r\n=ybegin x\r\n..abc\r\nxyz\r\n...\r\n=yend x\r\n"
                 "..tail\r\n",
                 "header\n=ybegin x\n.abc\nxyz\n..\n=yend x\n..tail\n",
                 "\n    Part 1\n      Line     3:  Len: 6"
                 "\n      Line     5:  Len: 4",
                 1, 7, 2},
        PassCase{"empty_input", "", "", "", 0, 0, 0},
        PassCase{"markers_in_any_case_and_run_on",
                 "=YBEGIN\n..a\n=YEnd\n..b\n=yBeginning\n..c\n=yendless\n",
                 "=YBEGIN\n.a\n=YEnd\n..b\n=yBeginning\n.c\n=yendless\n",
                 "\n    Part 1\n      Line     2:  Len: 4\n    Part 2"
                 "\n      Line     6:  Len: 4",
                 2, 7, 2},
        PassCase{"begin_inside_a_block_is_one_part",
                 "=ybegin\n=ybegin\n..a\n=yend\n=yend\n..b\n",
                 "=ybegin\n=ybegin\n.a\n=yend\n=yend\n..b\n",
                 "\n    Part 1\n      Line     3:  Len: 4", 1, 6, 1},
        PassCase{"markers_only_at_line_start",
                 " =ybegin\nx=ybegin\n..a\n=ybegi\n",
                 " =ybegin\nx=ybegin\n..a\n"
                 "=ybegi\n",
                 "", 0, 4, 0},
        PassCase{"dots_single_triple_and_last_line_without_end",
                 "=ybegin\n.\n.a\n..\n...b\n..", "=ybegin\n.\n.a\n.\n..b\n.",
                 "\n    Part 1\n      Line     4:  Len: 3"
                 "\n      Line     5:  Len: 5\n      Line     6:  Len: 2",
                 1, 6, 3},
        PassCase{"block_never_closed", "=ybegin\n..a", "=ybegin\n.a",
                 "\n    Part 1\n      Line     2:  Len: 3", 1, 2, 1},
        // The second piece of a long line is not a line of its own.
        PassCase{"long_line_pieces_are_not_tested",
                 "=ybegin\n" + kLong + "..z\n" + kLong + "=yend\n..a\n",
                 "=ybegin\n" + kLong + "..z\n" + kLong + "=yend\n.a\n",
                 "\n    Part 1\n      Line     4:  Len: 4", 1, 4, 1},
        PassCase{"long_line_with_doubled_dot_loses_one",
                 "=ybegin\n.." + kLong + "\n..\n",
                 "=ybegin\n." + kLong + "\n.\n",
                 "\n    Part 1\n      Line     2:  Len: 2047"
                 "\n      Line     3:  Len: 3",
                 1, 3, 2},
        PassCase{"line_of_2047_bytes_then_its_end",
                 "=ybegin\n" + k2047 + "\n..a\n",
                 "=ybegin\n" + k2047 + "\n.a\n",
                 "\n    Part 1\n      Line     3:  Len: 4", 1, 3, 1},
        PassCase{"zero_byte_is_data", std::string("=ybegin\n..a\0b\n", 14),
                 std::string("=ybegin\n.a\0b\n", 13),
                 "\n    Part 1\n      Line     2:  Len: 6", 1, 2, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RunTest, ShortCommandLinePrintsUsageAndTouchesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"in.txt"}}) {
    FakeHost host;
    const Outcome got = run(host, args);
    EXPECT_EQ(got.status, 30);
    EXPECT_EQ(got.out,
              "\r\nError - Syntax error in entry\r\n      - Dot_Mend "
              "file_to_fix output_file [-debug]");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(host.calls(Call::open), 0);
  }
}

TEST(RunTest, SwitchCountsOnlyAsTheExactThirdArgument) {
  const struct {
    std::vector<std::string> args;
    bool debug;
  } cases[] = {
      {{"in.txt", "out.txt", "-DeBuG"}, true},
      {{"in.txt", "out.txt", "-debugx"}, false},
      {{"in.txt", "out.txt", "/debug"}, false},
      {{"in.txt", "out.txt", "-d"}, false},
      {{"in.txt", "out.txt", "-debug", "more"}, false},
      {{"in.txt", "out.txt"}, false},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add_file("in.txt", "=ybegin\n..a\n");
    const Outcome got = run(host, c.args);
    const std::string trace =
        c.debug ? to_crlf("\n    Part 1\n      Line     2:  Len: 4") : "";
    EXPECT_EQ(got.out, banner(c.debug) + trace + summary(1, 2, 1))
        << c.args.back();
  }
}

TEST(RunTest, FailedOpensReportAndLeaveFilesAlone) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"missing_input",
       {"gone.txt", "out.txt"},
       "Dot_Mend - File open fail: No such file or directory\r\n"},
      {"empty_input_name",
       {"", "out.txt"},
       "Dot_Mend - File open fail: No file name given\r\n"},
      {"output_is_input",
       {"in.txt", "in.txt"},
       "Dot_Mend - File open fail: File is already open in this program\r\n"},
      {"output_is_a_link_to_input",
       {"in.txt", "link.txt"},
       "Dot_Mend - File open fail: File is already open in this program\r\n"},
      {"input_name_over_511",
       {std::string(512, 'n'), "out.txt"},
       "Dot_Mend - File open fail: File name too long\r\n"},
      {"output_name_over_511",
       {"in.txt", std::string(600, 'n')},
       "Dot_Mend - File open fail: File name too long\r\n"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add_file("in.txt", "..keep\n");
    host.link("in.txt", "link.txt");
    const Outcome got = run(host, c.args);
    EXPECT_EQ(got.status, 11) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
    EXPECT_FALSE(host.exists("out.txt")) << c.name;
    EXPECT_EQ(host.contents("in.txt"), "..keep\n") << c.name;
    EXPECT_EQ(host.open_handles(), 0) << c.name;
  }
}

TEST(RunTest, OutputInMissingFolderClosesTheInput) {
  FakeHost host;
  host.add_file("in.txt", "x\n");
  host.refuse("no/out.txt", ENOENT);
  const Outcome got = run(host, {"in.txt", "no/out.txt"});
  EXPECT_EQ(got.status, 11);
  EXPECT_EQ(got.err,
            "Dot_Mend - File open fail: No such file or directory\r\n");
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(host.open_handles(), 0);
}

// A fault in the pass ends it with a report, the summary and a status that
// says the output is incomplete; what was written is an exact prefix.
TEST(RunTest, FaultsDuringThePassAreReported) {
  std::string input = "=ybegin\n";
  for (int i = 0; i < 2000; ++i) input += "..line " + std::to_string(i) + "\n";
  std::string repaired = "=ybegin\r\n";
  for (int i = 0; i < 2000; ++i) {
    repaired += ".line " + std::to_string(i) + "\r\n";
  }
  const struct {
    const char* name;
    Call call;
    int nth;
    int status;
    std::string err;
  } cases[] = {
      {"second_read", Call::read, 2, 12,
       "Dot_Mend - File read fail: Input/output error\r\n"},
      {"first_output_write", Call::write, 1, 13,
       "Dot_Mend - File write fail: Input/output error\r\n"},
      {"third_output_write", Call::write, 3, 13,
       "Dot_Mend - File write fail: Input/output error\r\n"},
      // Closes: the input's is first, the output's second.
      {"output_close", Call::close, 2, 13,
       "Dot_Mend - File write fail: Input/output error\r\n"},
      {"input_close", Call::close, 1, 0, ""},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add_file("in.txt", input);
    host.fail(c.call, c.nth);
    const Outcome got = run(host, {"in.txt", "out.txt"});
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_NE(got.out.find("Lines Processed"), std::string::npos) << c.name;
    const std::string& output = host.contents("out.txt");
    EXPECT_EQ(output, repaired.substr(0, output.size())) << c.name;
    if (c.call == Call::close) {
      EXPECT_EQ(output, repaired) << c.name;
    }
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
  const Outcome got = run(host, {"in.txt", "out.txt"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(host.contents("out.txt"), "=ybegin\r\n.a\r\n");
  EXPECT_EQ(got.out, "");
}

}  // namespace
