// Runs with -verify over the fake host: what each block's check decides,
// what the output then holds, what the console shows and the status.
#include "app/verify_pass.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/repair_run.h"
#include "console_text.h"
#include "fake_host.h"

namespace {

using console_text::checked_banner;
using console_text::checked_summary;
using testing_host::Call;
using testing_host::FakeHost;

std::string crc_of(const std::string& data) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(crc32(
                    0, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned>(data.size()))));
  return text;
}

// A single-part block of two data lines: "..AB" saved clean (the data
// 04 04 17 18), and "=ypart" as multi-part posts have it. `stuffed`: as a
// transport leaves it, with the first line's dot doubled.
std::string block(bool stuffed, const std::string& crc = "default") {
  const std::string data = std::string("\x04\x04\x17\x18", 4) + "89";
  const std::string yend =
      "=yend size=6" +
      (crc.empty() ? "" : " crc32=" + (crc == "default" ? crc_of(data) : crc));
  return "=ybegin line=128 size=6 name=a.bin\r\n" +
         std::string(stuffed ? "..." : "..") + "AB\r\nbc\r\n" + yend + "\r\n";
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(FakeHost& host, const char* input = "in.txt") {
  const char* argv[] = {"Dot_Mend", input, "out.txt", "-verify", nullptr};
  textio::TextIo io(host);
  const auto status = app::run_repair(io, 4, argv);
  io.finish();
  return {static_cast<int>(status), host.standard_output(),
          host.standard_error()};
}

std::string part(int number, const char* verdict) {
  return "\r\n    Part " + std::to_string(number) + ": " + verdict;
}

const std::string kCheckFail = "Dot_Mend - Part check fail: ";

TEST(VerifyRun, EachBlockGetsTheFormThatPasses) {
  const std::string clean = block(false);
  const std::string stuffed = block(true);
  const std::string& repaired = clean;  // the repair of the stuffed block
  const std::string blind =
      "=ybegin line=128 size=6 name=a.bin\r\n.AB\r\n"
      "bc\r\n=yend size=6 crc32=" +
      clean.substr(clean.find("crc32=") + 6);
  const struct {
    const char* name;
    std::string input;
    textio::HandleKind kind;  // of the input
    std::string output;
    std::string verdicts;
    std::string summary;
    int status;
    const char* failed = "";  // "n of m", the parts that failed
  } cases[] = {
      {"stuffed block: repaired", stuffed, textio::HandleKind::regular,
       repaired, part(1, "verified"), checked_summary(1, 4, 1, 1, 0), 0},
      {"clean block: kept as read", clean, textio::HandleKind::regular, clean,
       part(1, "kept as read"), checked_summary(1, 4, 0, 1, 0), 0},
      {"clean block, LF ends: kept with CR LF",
       "=ybegin line=128 size=6 name=a.bin\n..AB\nbc\n=yend size=6 crc32=" +
           crc_of(std::string("\x04\x04\x17\x18\x38\x39", 6)) + "\n",
       textio::HandleKind::regular, clean, part(1, "kept as read"),
       checked_summary(1, 4, 0, 1, 0), 0},
      {"clean block through a pipe: damaged", clean, textio::HandleKind::pipe,
       blind, part(1, "damaged by the repair"), checked_summary(1, 4, 1, 0, 1),
       14, "1 of 1"},
      {"no CRC: by size", block(true, ""), textio::HandleKind::regular,
       block(false, ""), part(1, "verified by size"),
       checked_summary(1, 4, 1, 1, 0), 0},
      {"wrong CRC: failed", block(true, "12345678"),
       textio::HandleKind::regular, block(false, "12345678"),
       part(1, "check failed"), checked_summary(1, 4, 1, 0, 1), 14, "1 of 1"},
      // Only a second reading of the block as read can tell: its size
      // fits, its CRC does not, and the repair goes back in.
      {"clean block, wrong CRC: failed", block(false, "12345678"),
       textio::HandleKind::regular,
       "=ybegin line=128 size=6 name=a.bin\r\n.AB\r\nbc\r\n"
       "=yend size=6 crc32=12345678\r\n",
       part(1, "check failed"), checked_summary(1, 4, 1, 0, 1), 14, "1 of 1"},
      {"a line lost: failed",
       "=ybegin size=6 name=a\r\n...AB\r\n=yend size=6\r\n",
       textio::HandleKind::regular,
       "=ybegin size=6 name=a\r\n..AB\r\n=yend size=6\r\n",
       part(1, "check failed"), checked_summary(1, 3, 1, 0, 1), 14, "1 of 1"},
      {"no =yend: not checked", "=ybegin size=6 name=a\r\n...AB\r\n",
       textio::HandleKind::regular, "=ybegin size=6 name=a\r\n..AB\r\n",
       part(1, "not checked"), checked_summary(1, 2, 1, 0, 1), 14, "1 of 1"},
      {"=yend as the last line, without a line end",
       stuffed.substr(0, stuffed.size() - 2), textio::HandleKind::regular,
       repaired.substr(0, repaired.size() - 2), part(1, "verified"),
       checked_summary(1, 4, 1, 1, 0), 0},
      {"clean, =yend without a line end", clean.substr(0, clean.size() - 2),
       textio::HandleKind::regular, clean.substr(0, clean.size() - 2),
       part(1, "kept as read"), checked_summary(1, 4, 0, 1, 0), 0},
      {"two blocks, one kept and one repaired, text between",
       clean + "..text\r\n" + stuffed, textio::HandleKind::regular,
       clean + "..text\r\n" + repaired,
       part(1, "kept as read") + part(2, "verified"),
       checked_summary(2, 9, 1, 2, 0), 0},
      {"markers in capitals, =ypart skipped",
       "=YBEGIN part=1 size=2 name=a\r\n=ypart begin=1 end=2\r\n...\r\n"
       "=YEND size=2 pcrc32=" +
           crc_of(std::string("\x04\x04", 2)) + "\r\n",
       textio::HandleKind::regular,
       "=YBEGIN part=1 size=2 name=a\r\n=ypart begin=1 end=2\r\n..\r\n"
       "=YEND size=2 pcrc32=" +
           crc_of(std::string("\x04\x04", 2)) + "\r\n",
       part(1, "verified"), checked_summary(1, 4, 1, 1, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("in.txt", c.input, c.kind);
    const Outcome got = run(host);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(host.contents("out.txt"), c.output);
    EXPECT_EQ(got.out,
              checked_banner("in.txt", "out.txt") + c.verdicts + c.summary);
    EXPECT_EQ(got.err,
              *c.failed == '\0' ? "" : kCheckFail + c.failed + " parts\r\n");
    EXPECT_EQ(host.contents("in.txt"), c.input);
  }
}

// A clean block larger than the output's buffer: the run has written part
// of its repair out when the check ends.
std::string large_clean_block() {
  std::string data = std::string("\x04\x04\x17\x18", 4);
  std::string text = "=ybegin line=128 size=1 name=a.bin\r\n..AB\r\n";
  for (int i = 0; i < 3000; ++i) {
    data += "89";
    text += "bc\r\n";
  }
  return text + "=yend size=" + std::to_string(data.size()) +
         " crc32=" + crc_of(data) + "\r\n";
}

// Going back over a clean block reads the input again and writes the output
// over from the block's start; a fault on the way keeps its own status, and
// the output is an exact beginning of what the run writes: the close cuts
// off what the file held beyond the last byte written. Only when that cut
// fails too does the repair of the block stay there.
TEST(VerifyRun, FaultsWhileGoingBackLeaveAnExactBeginning) {
  const std::string first = large_clean_block();
  const std::string input = first + first;
  const std::string write_fail =
      "Dot_Mend - File write fail: Input/output error\r\n";
  const std::string read_fail =
      "Dot_Mend - File read fail: Input/output error\r\n";
  struct Fault {
    Call call;
    int nth;
  };
  const struct {
    const char* name;
    std::vector<Fault> faults;
    int status;
    std::string err;
  } cases[] = {
      {"the output's seek", {{Call::seek, 1}}, 13, write_fail},
      {"the input's seek", {{Call::seek, 2}}, 12, read_fail},
      // The block's form is not known yet: the output keeps what came
      // before it. The first pass writes the block's repair out twice.
      {"a write while the block is read the first time",
       {{Call::write, 2}},
       13,
       write_fail},
      {"a read while the block is read the first time",
       {{Call::read, 2}},
       12,
       read_fail},
      {"the first write of the block again",
       {{Call::write, 3}},
       13,
       write_fail},
      {"the second write of the block again",
       {{Call::write, 4}},
       13,
       write_fail},
      {"a write of the block again, and the cut",
       {{Call::write, 3}, {Call::cut, 1}},
       13,
       write_fail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("in.txt", input);
    for (const Fault& fault : c.faults) host.fail(fault.call, fault.nth);
    const Outcome got = run(host);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    std::string output = host.contents("out.txt");
    EXPECT_LT(output.size(), input.size());
    if (c.faults.size() == 2) {
      const std::size_t block_start = first.find("..AB");
      ASSERT_GE(output.size(), block_start);
      EXPECT_NE(output, input.substr(0, output.size()));
      output.resize(block_start);
    }
    EXPECT_EQ(output, input.substr(0, output.size()));
    EXPECT_EQ(host.contents("in.txt"), input);
  }
}

}  // namespace

namespace {

// A clean block that the run has partly written out is written again as
// read, twice in a row.
TEST(VerifyRun, LargeCleanBlocksAreWrittenAgainAsRead) {
  const std::string input = large_clean_block() + large_clean_block();
  FakeHost host;
  host.add_file("in.txt", input);
  const Outcome got = run(host);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(host.contents("out.txt"), input);
  EXPECT_EQ(got.out, checked_banner("in.txt", "out.txt") +
                         part(1, "kept as read") + part(2, "kept as read") +
                         checked_summary(2, 6006, 0, 2, 0));
  // The output is written over, never cut, when all goes well.
  EXPECT_EQ(host.calls(Call::cut), 0);
  EXPECT_EQ(host.calls(Call::seek), 4);
}

}  // namespace

namespace {

// An input cut short while the run goes back over a block is a read that
// failed, never a run that ends well with the block half written.
TEST(VerifyRun, AnInputThatChangedUnderTheRunIsAFailedRead) {
  const std::string input = large_clean_block();
  FakeHost host;
  testing_host::FakeFile& file = host.add_file("in.txt", input);
  host.before_seek = [&file] { file.data.resize(file.data.size() / 2); };
  const Outcome got = run(host);
  EXPECT_EQ(got.status, 12);
  EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
  const std::string& output = host.contents("out.txt");
  EXPECT_EQ(output, input.substr(0, output.size()));
}

}  // namespace
