// Runs with -verify over the fake host: what each block's check decides,
// what the output then holds, what the console shows and the status.
#include "app/verify_pass.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <functional>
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
  app::BlockCheck check;
  textio::TextIo io(host);
  const auto status = app::run_repair(io, check, 4, argv);
  io.finish();
  return {static_cast<int>(status), host.standard_output(),
          host.standard_error()};
}

// A verdict line; the label tells the block by its =ybegin line.
std::string part(int number, const char* verdict,
                 const std::string& label = "  'a.bin'") {
  return "\r\n    Part " + std::to_string(number) + ": " + verdict + label;
}

const std::string kCheckFail = "Dot_Mend - Part check fail: ";

TEST(VerifyRun, EachBlockGetsTheFormThatPasses) {
  const std::string clean = block(false);
  const std::string stuffed = block(true);
  const std::string& repaired = clean;  // the repair of the stuffed block
  std::string with_ypart = clean;
  with_ypart.insert(with_ypart.find("bc\r\n"), "=ypart begin=1 end=6\r\n");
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
    int temporary_error = 0;  // of the temporary file's open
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
      {"clean block through a pipe: kept as read", clean,
       textio::HandleKind::pipe, clean, part(1, "kept as read"),
       checked_summary(1, 4, 0, 1, 0), 0},
      {"stuffed block through a pipe: repaired", stuffed,
       textio::HandleKind::pipe, repaired, part(1, "verified"),
       checked_summary(1, 4, 1, 1, 0), 0},
      {"clean block through a pipe, =ypart after a line with two dots",
       with_ypart, textio::HandleKind::pipe, with_ypart,
       part(1, "kept as read"), checked_summary(1, 5, 0, 1, 0), 0},
      {"clean block through a pipe, no temporary file: not kept", clean,
       textio::HandleKind::pipe, blind, part(1, "could not be kept"),
       checked_summary(1, 4, 1, 0, 1), 14, "1 of 1", EROFS},
      {"stuffed block through a pipe, no temporary file: repaired", stuffed,
       textio::HandleKind::pipe, repaired, part(1, "verified"),
       checked_summary(1, 4, 1, 1, 0), 0, "", ENOSPC},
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
       part(1, "check failed", "  'a'"), checked_summary(1, 3, 1, 0, 1), 14,
       "1 of 1"},
      {"no =yend: not checked", "=ybegin size=6 name=a\r\n...AB\r\n",
       textio::HandleKind::regular, "=ybegin size=6 name=a\r\n..AB\r\n",
       part(1, "not checked", "  'a'"), checked_summary(1, 2, 1, 0, 1), 14,
       "1 of 1"},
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
       part(1, "verified", "  'a' part 1"), checked_summary(1, 4, 1, 1, 0), 0},
      // A message that quotes an =ybegin line before the post: that block
      // ends, unchecked, where the post's own begins.
      {"=ybegin inside a block begins a block of its own",
       "=ybegin line=128 size=6 name=quoted\r\n..text\r\n" + stuffed,
       textio::HandleKind::regular,
       "=ybegin line=128 size=6 name=quoted\r\n.text\r\n" + repaired,
       part(1, "not checked", "  'quoted'") + part(2, "verified"),
       checked_summary(2, 6, 2, 1, 1), 14, "1 of 2"},
      {"a size of 20 digits, leading zeros",
       "=ybegin size=6 name=a.bin\r\n...AB\r\nbc\r\n=yend "
       "size=00000000000000000006 crc32=" +
           clean.substr(clean.find("crc32=") + 6),
       textio::HandleKind::regular,
       "=ybegin size=6 name=a.bin\r\n..AB\r\nbc\r\n=yend "
       "size=00000000000000000006 crc32=" +
           clean.substr(clean.find("crc32=") + 6),
       part(1, "verified"), checked_summary(1, 4, 1, 1, 0), 0},
      {"a size that fits 64 bits is checked",
       "=ybegin name=a.bin\r\n...AB\r\n=yend size=18446744073709551615\r\n",
       textio::HandleKind::regular,
       "=ybegin name=a.bin\r\n..AB\r\n=yend size=18446744073709551615\r\n",
       part(1, "check failed"), checked_summary(1, 3, 1, 0, 1), 14, "1 of 1"},
      {"a size beyond 64 bits is none",
       "=ybegin name=a.bin\r\n...AB\r\n=yend size=18446744073709551616\r\n",
       textio::HandleKind::regular,
       "=ybegin name=a.bin\r\n..AB\r\n=yend size=18446744073709551616\r\n",
       part(1, "not checked"), checked_summary(1, 3, 1, 0, 1), 14, "1 of 1"},
      {"the label: control bytes as '?', blanks kept, the part's number",
       "=ybegin part=007 line=128 name=my\x01 photo.jpg  \r\n..\r\n"
       "=yend size=1\r\n",
       textio::HandleKind::regular,
       "=ybegin part=007 line=128 name=my\x01 photo.jpg  \r\n.\r\n"
       "=yend size=1\r\n",
       part(1, "verified by size", "  'my? photo.jpg' part 7"),
       checked_summary(1, 3, 1, 1, 0), 0},
      {"the label: a part without a name",
       "=ybegin part=2 size=1\r\n..\r\n=yend size=1\r\n",
       textio::HandleKind::regular,
       "=ybegin part=2 size=1\r\n.\r\n=yend size=1\r\n",
       part(1, "verified by size", "  part 2"), checked_summary(1, 3, 1, 1, 0),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("in.txt", c.input, c.kind);
    host.temporary_error = c.temporary_error;
    const Outcome got = run(host);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(host.contents("out.txt"), c.output);
    // Only a run that cannot go back asks for a temporary file.
    EXPECT_EQ(host.calls(Call::open_temporary),
              c.kind == textio::HandleKind::regular ? 0 : 1);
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

// What a run without faults writes of `input`.
std::string complete_result(const std::string& input) {
  FakeHost host;
  host.add_file("in.txt", input);
  run(host);
  return host.contents("out.txt");
}

// A block is written in one form, chosen at its first line with two dots;
// the run goes back only when the other form is the one that passes: to
// read the block again, decoding both, and then to cut the output at the
// block's start and write it in that form. A block after one kept as read
// is written as read at once.
TEST(VerifyRun, EachBlockIsDecidedOnceAndWrittenOverOnlyInItsFinalForm) {
  const std::string input = large_clean_block() + large_clean_block();
  FakeHost host;
  host.add_file("in.txt", input);
  host.record_interrupts = true;
  const Outcome got = run(host);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(host.contents("out.txt"), input);
  EXPECT_EQ(got.out, checked_banner("in.txt", "out.txt") +
                         part(1, "kept as read") + part(2, "kept as read") +
                         checked_summary(2, 6006, 0, 2, 0));
  // The input read again, then the output cut and both moved back.
  EXPECT_EQ(host.calls(Call::seek), 3);
  EXPECT_EQ(host.calls(Call::cut), 1);
  for (const auto& [handle, left] : host.interrupted) {
    EXPECT_TRUE(input.starts_with(left)) << left.size();
  }
  // A line that begins with one dot tells that the post was saved clean:
  // no going back at all.
  const std::string single_dot =
      "=ybegin line=128 size=6 name=a.bin\r\n.E\r\n..AB\r\n=yend size=3 "
      "crc32=" +
      crc_of("\x1b\x04\x17\x18") + "\r\n";
  FakeHost told;
  told.add_file("in.txt", single_dot + large_clean_block());
  EXPECT_EQ(run(told).status, 14);  // the first block's size is wrong
  EXPECT_EQ(told.contents("out.txt"), single_dot.substr(0, 40) + ".AB" +
                                          single_dot.substr(44) +
                                          large_clean_block());
  // Only the first block, written over as its repair: the input is read
  // again, and the output is still in its buffer.
  EXPECT_EQ(told.calls(Call::seek), 1);
}

// Going back, each fault keeps its own status, and the output is an exact
// beginning of what the run writes. A cut that fails before the block is
// written over leaves the run to write over it, and the close to cut what
// lies beyond.
TEST(VerifyRun, FaultsWhileGoingBackLeaveAnExactBeginning) {
  const std::string input = large_clean_block() + large_clean_block();
  const std::string full = complete_result(input);
  // The first write of the block over is the first after the cut.
  FakeHost clean;
  clean.add_file("in.txt", input);
  run(clean);
  int over = 1;
  for (const auto& [call, handle] : clean.call_log) {
    if (call == Call::cut) break;
    if (call == Call::write && handle > 2) ++over;
  }
  ASSERT_GE(over, 3);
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
      {"the input's seek to read the block again",
       {{Call::seek, 1}},
       12,
       read_fail},
      {"the output's seek to write it over", {{Call::seek, 2}}, 13, write_fail},
      {"the input's seek to write it over", {{Call::seek, 3}}, 12, read_fail},
      {"a write while the block is read the first time",
       {{Call::write, 1}},
       13,
       write_fail},
      {"a read while the block is read again",
       {{Call::read, 5}},
       12,
       read_fail},
      {"the first write of the block over",
       {{Call::write, over}},
       13,
       write_fail},
      {"the cut before the block is written over", {{Call::cut, 1}}, 0, ""},
      {"that cut, then a write of the block over",
       {{Call::cut, 1}, {Call::write, over}},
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
    const std::string& output = host.contents("out.txt");
    if (c.status == 0) {
      EXPECT_TRUE(output == full) << output.size();
    } else {
      EXPECT_LT(output.size(), full.size());
      EXPECT_TRUE(full.starts_with(output))
          << "output of " << output.size() << " bytes is no exact beginning";
    }
    EXPECT_EQ(host.contents("in.txt"), input);
  }
}

}  // namespace

namespace {

// An input cut short, or changed in its bytes, while the run goes back over
// a block is a read that failed, never a run that ends well: the output
// ends where the block began.
TEST(VerifyRun, AnInputThatChangedUnderTheRunIsAFailedRead) {
  const std::string input = large_clean_block();
  std::string other = input;
  other[other.find("bc")] = 'x';  // the same size, another CRC
  const std::size_t block_start = input.find("..AB");
  const struct {
    const char* name;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"cut short", [](std::string& data) { data.resize(data.size() / 2); }},
      {"other bytes", [&other](std::string& data) { data = other; }},
      {"an =yend line early",
       [block_start](std::string& data) {
         data.replace(block_start + 6, 5, "=yend");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    testing_host::FakeFile& file = host.add_file("in.txt", input);
    bool changed = false;
    host.before_seek = [&file, &c, &changed] {
      if (!changed) c.change(file.data);
      changed = true;
    };
    const Outcome got = run(host);
    EXPECT_EQ(got.status, 12);
    EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
    EXPECT_EQ(host.contents("out.txt"), input.substr(0, block_start));
  }
}
}  // namespace

namespace {

// The count of a summary line, such as "Lines Fixed".
std::string summary_count(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label + ":");
  if (at == std::string::npos) return "";
  const std::size_t from = out.find_first_not_of(' ', at + label.size() + 1);
  return out.substr(from, out.find('\r', from) - from);
}

// Into a pipe a block that fails its check goes out repaired once it is
// decided: a write that fails on the way leaves the lines written so far
// counted as fixed, as the plain run counts them under the same fault.
TEST(VerifyRun, AFailedWriteThroughAPipeCountsTheLinesWrittenRepaired) {
  std::string input = "=ybegin line=128 size=1 name=a.bin\r\n";
  for (int i = 0; i < 3000; ++i) input += "...AB\r\nbc\r\n";
  for (const int nth : {1, 2, 3}) {
    SCOPED_TRACE("write " + std::to_string(nth));
    FakeHost checked;
    checked.add_file("in.txt", input, textio::HandleKind::pipe);
    checked.add_file("out.txt", "", textio::HandleKind::pipe);
    checked.fail(Call::write, nth);
    const Outcome got = run(checked);
    FakeHost plain;
    plain.add_file("in.txt", input, textio::HandleKind::pipe);
    plain.add_file("out.txt", "", textio::HandleKind::pipe);
    plain.fail(Call::write, nth);
    const char* argv[] = {"Dot_Mend", "in.txt", "out.txt", nullptr};
    app::BlockCheck check;
    textio::TextIo io(plain);
    app::run_repair(io, check, 3, argv);
    io.finish();
    EXPECT_EQ(got.status, 13);
    EXPECT_EQ(checked.contents("out.txt"), plain.contents("out.txt"));
    const std::string fixed = summary_count(got.out, "Lines Fixed");
    EXPECT_NE(fixed, "0");
    EXPECT_EQ(fixed, summary_count(plain.standard_output(), "Lines Fixed"));
  }
}

}  // namespace

namespace {

// A stuffed block of LF lines of 85 bytes, each beginning with two dots
// but line `odd`, which begins with `odd_start`. The temporary file's
// chunks of 65536 bytes then end one byte into line 771, after its first
// dot, as 771 lines of 85 bytes make 65535.
std::string block_of_85(int lines, int odd, const std::string& odd_start) {
  std::string text;
  std::string data;
  for (int i = 0; i < lines; ++i) {
    std::string line = i == odd ? odd_start : "...";
    while (line.size() < 84) {
      line += static_cast<char>(
          'a' + (static_cast<std::size_t>(i) + line.size()) % 26);
    }
    text += line + "\n";
    const std::string repaired = line.starts_with("..") ? line.substr(1) : line;
    for (const char c : repaired) data += static_cast<char>(c - 42);
  }
  const std::string size = std::to_string(data.size());
  return "=ybegin line=128 size=" + size + " name=a.bin\n" + text +
         "=yend size=" + size + " crc32=" + crc_of(data) + "\n";
}

// Into a pipe a block held in the temporary file goes out repaired in
// chunks: a line that a chunk's end cuts after its first dot loses that
// dot where the second follows, and keeps it where none does.
TEST(VerifyRun, AHeldBlockCutAfterAFirstDotGoesOutAsFromAFile) {
  const struct {
    const char* name;
    std::string odd_start;
  } cases[] = {
      {"two dots cut between them", "..."},
      {"one dot, cut after it", ".x"},
      {"three dots, cut after the first", "...."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = block_of_85(2000, 771, c.odd_start);
    FakeHost files;
    files.add_file("in.txt", input);
    const Outcome from_files = run(files);
    ASSERT_EQ(from_files.status, 0) << from_files.out;
    FakeHost piped;
    piped.add_file("in.txt", input, textio::HandleKind::pipe);
    piped.add_file("out.txt", "", textio::HandleKind::pipe);
    const Outcome through_pipe = run(piped);
    EXPECT_EQ(through_pipe.status, 0);
    EXPECT_EQ(through_pipe.out, from_files.out);
    EXPECT_TRUE(piped.contents("out.txt") == files.contents("out.txt"));
    EXPECT_GT(piped.largest_temporary, 65536u);
  }
}

}  // namespace
