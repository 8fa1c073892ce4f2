// Runs with -verify over the fake host: what each block's check decides,
// what the output then holds, what the console shows and the status.
#include "app/verify_pass.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/repair_run.h"
#include "console_text.h"
#include "count_of.h"
#include "fake_host.h"
#include "fake_run.h"
#include "textio/spool_file.h"
#include "textio/text_output.h"

namespace {

using console_text::checked_banner;
using console_text::checked_summary;
using testing_host::Call;
using testing_host::FakeHost;
using testing_text::count_of;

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

using fake_run::Outcome;

Outcome run(FakeHost& host, const char* input = "in.txt") {
  return fake_run::run(host, {input, "out.txt", "-verify"});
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
  // The =yend line with the CRC after `blanks` blanks, past or across the
  // end of the line's first piece of 2047 bytes.
  const auto far_crc = [](bool dotted, std::size_t blanks,
                          const std::string& crc) {
    std::string text = block(dotted, "");
    text.insert(text.size() - 2, std::string(blanks, ' ') + "crc32=" + crc);
    return text;
  };
  const std::string right_crc =
      crc_of(std::string("\x04\x04\x17\x18", 4) + "89");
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
      {"a wrong CRC past 2047 bytes: failed", far_crc(true, 2100, "00000000"),
       textio::HandleKind::regular, far_crc(false, 2100, "00000000"),
       part(1, "check failed"), checked_summary(1, 4, 1, 0, 1), 14, "1 of 1"},
      {"a right CRC across byte 2047: verified", far_crc(true, 2024, right_crc),
       textio::HandleKind::regular, far_crc(false, 2024, right_crc),
       part(1, "verified"), checked_summary(1, 4, 1, 1, 0), 0},
      {"a clean block, its CRC past 2047 bytes: kept as read",
       far_crc(false, 3000, right_crc), textio::HandleKind::regular,
       far_crc(false, 3000, right_crc), part(1, "kept as read"),
       checked_summary(1, 4, 0, 1, 0), 0},
      {"the label past 2047 bytes",
       "=ybegin" + std::string(2100, ' ') +
           "part=2 name=far.bin\r\n..\r\n"
           "=yend size=1\r\n",
       textio::HandleKind::regular,
       "=ybegin" + std::string(2100, ' ') +
           "part=2 name=far.bin\r\n.\r\n"
           "=yend size=1\r\n",
       part(1, "verified by size", "  'far.bin' part 2"),
       checked_summary(1, 3, 1, 1, 0), 0},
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
      {"a part= that is no number: a part all the same, its CRC pcrc32=",
       "=ybegin part=x name=a\r\n..\r\n=yend size=1 crc32=00000000 pcrc32=" +
           crc_of("\x04") + "\r\n",
       textio::HandleKind::regular,
       "=ybegin part=x name=a\r\n.\r\n=yend size=1 crc32=00000000 pcrc32=" +
           crc_of("\x04") + "\r\n",
       part(1, "verified", "  'a'"), checked_summary(1, 3, 1, 1, 0), 0},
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
  EXPECT_EQ(host.calls(Call::truncate), 1);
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
    if (call == Call::truncate) break;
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
      {"the cut before the block is written over",
       {{Call::truncate, 1}},
       0,
       ""},
      {"that cut, then a write of the block over",
       {{Call::truncate, 1}, {Call::write, over}},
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
// decided: a write that fails on the way ends the run with 13 and an exact
// beginning of the output, and the lines that the output took repaired
// count as fixed, as the plain run counts the lines it takes.
TEST(VerifyRun, AFailedWriteThroughAPipeCountsTheLinesWrittenRepaired) {
  std::string input = "=ybegin line=128 size=1 name=a.bin\r\n";
  for (int i = 0; i < 3000; ++i) input += "...AB\r\nbc\r\n";
  FakeHost whole;
  whole.add_file("in.txt", input, textio::HandleKind::pipe);
  whole.add_file("out.txt", "", textio::HandleKind::pipe);
  run(whole);
  const std::string& result = whole.contents("out.txt");
  ASSERT_EQ(count_of(result, "\n..AB"), 3000u);
  // The output takes two writes: its =ybegin line, then the block.
  for (const int nth : {1, 2}) {
    SCOPED_TRACE("write " + std::to_string(nth));
    FakeHost checked;
    checked.add_file("in.txt", input, textio::HandleKind::pipe);
    checked.add_file("out.txt", "", textio::HandleKind::pipe);
    checked.fail(Call::write, nth);
    const Outcome got = run(checked);
    EXPECT_EQ(got.status, 13);
    const std::string& output = checked.contents("out.txt");
    EXPECT_TRUE(result.starts_with(output));
    const int fixed = std::stoi(summary_count(got.out, "Lines Fixed"));
    EXPECT_GE(fixed, static_cast<int>(count_of(output, "\n..AB")));
    EXPECT_LE(fixed, 3000);
    // The block's lines were taken before the write of them failed.
    if (nth == 2) {
      EXPECT_EQ(fixed, 3000);
    }
  }
}

}  // namespace

namespace {

// A block whose first line of one dot makes the run write it as read at
// first; its =yend line, where it has one, claims the repair.
std::string told_clean(const std::string& yend_kind) {
  const std::string data = std::string("\x04\x1b\x04\x17\x18", 5) + "8989";
  std::string text = "=ybegin size=9 name=a\r\n.E\r\n..AB\r\nbc\r\nbc\r\n";
  if (yend_kind == "yend") {
    text += "=yend size=9 crc32=" + crc_of(data) + "\r\n";
  }
  return text;
}

// Each way in which the input can change under a run that reads a block
// again is met: a failed read, status 12, and the output ends after the
// =ybegin line of the block not yet decided, or after the block decided.
TEST(VerifyRun, EveryChangeUnderTheReadingAgainIsMet) {
  const std::string large = large_clean_block();
  const std::string ybegin_line = large.substr(0, large.find("..AB"));
  std::string far = large;
  far.insert(far.find(" crc32="), std::string(2100, ' '));
  const std::string told = told_clean("yend");
  const std::string open = told_clean("none");
  const std::string quoted = open + "=ybegin name=b\r\n..\r\n=yend size=1\r\n";
  const auto replace = [](const std::string& what, const std::string& with) {
    return [what, with](std::string& data) {
      data.replace(data.find(what), what.size(), with);
    };
  };
  const auto last_crc_digit = [](std::string& data) {
    char& digit = data[data.size() - 3];
    digit = digit == '0' ? '1' : '0';
  };
  const struct {
    const char* name;
    std::string input;
    std::function<void(std::string&)> change;
    std::string output;
  } cases[] = {
      {"the =yend line's CRC", large, last_crc_digit, ybegin_line},
      {"the =yend line's size", large,
       replace("=yend size=6004", "=yend size=6005"), ybegin_line},
      {"the =yend line's CRC past 2047 bytes", far, last_crc_digit,
       ybegin_line},
      {"a CR put into a data line", large, replace("bc", "b\rc"), ybegin_line},
      {"a line of two dots turned into one of one dot, the same length", told,
       replace("..AB\r\nbc\r\n", ".\r\n.ABbc\r\n"),
       "=ybegin size=9 name=a\r\n"},
      {"more input after a block that ends the input", open,
       [](std::string& data) { data += "more\r\n"; },
       "=ybegin size=9 name=a\r\n"},
      {"the =ybegin line that ended a block", quoted,
       replace("=ybegin name=b", "=xbegin name=b"),
       "=ybegin size=9 name=a\r\n.E\r\n.AB\r\nbc\r\nbc\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    testing_host::FakeFile& file = host.add_file("in.txt", c.input);
    bool changed = false;
    host.before_seek = [&file, &c, &changed] {
      if (!changed) c.change(file.data);
      changed = true;
    };
    const Outcome got = run(host);
    EXPECT_TRUE(changed);
    EXPECT_EQ(got.status, 12);
    EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
    EXPECT_EQ(host.contents("out.txt"), c.output);
  }
}

// A block that ends the input is read again to the end of the input, and
// the read that finds that end again can fail too: a failed read, and the
// output ends after the block's =ybegin line.
TEST(VerifyRun, AFailedReadAtTheEndOfTheBlockReadAgainIsMet) {
  const std::string input = told_clean("none");
  FakeHost clean;
  clean.add_file("in.txt", input);
  const Outcome whole = run(clean);
  ASSERT_EQ(whole.status, 14);
  // Only the input's: the output is still in its buffer.
  ASSERT_EQ(clean.calls(Call::seek), 1);
  // The reads of the input after it went back: the block, then the end.
  int last = 0;
  int after_seek = 0;
  bool seeked = false;
  for (const auto& [call, handle] : clean.call_log) {
    if (call == Call::seek && handle == 3) seeked = true;
    if (call != Call::read || handle != 3) continue;
    ++last;
    if (seeked) ++after_seek;
  }
  ASSERT_EQ(after_seek, 2);
  int nth = 0;  // of all reads
  int of_input = 0;
  for (const auto& [call, handle] : clean.call_log) {
    if (call != Call::read) continue;
    ++nth;
    if (handle == 3 && ++of_input == last) break;
  }
  FakeHost host;
  host.add_file("in.txt", input);
  host.fail(Call::read, nth);
  const Outcome got = run(host);
  EXPECT_EQ(got.status, 12);
  EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
  EXPECT_EQ(host.contents("out.txt"), "=ybegin size=9 name=a\r\n");
  EXPECT_EQ(got.out.find("Part 1:"), std::string::npos) << got.out;
}

}  // namespace

namespace {

// Lines of plain text, `count` of them, larger together than the output's
// buffer when `count` is 100.
std::string text_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "a line of text between the blocks, number " + std::to_string(i) +
            "\r\n";
  }
  return text;
}

// Where each block of a result lies: from the end of its =ybegin line to
// the end of its =yend line, or to the line that begins the next block, or
// to the end.
struct Span {
  std::size_t begin;
  std::size_t end;
};

std::vector<Span> blocks_of(const std::string& result) {
  std::vector<Span> spans;
  bool in_block = false;
  for (std::size_t at = 0; at < result.size();) {
    const std::size_t lf = result.find('\n', at);
    const std::size_t next = lf == std::string::npos ? result.size() : lf + 1;
    const std::string_view line = std::string_view(result).substr(at);
    if (line.starts_with("=ybegin")) {
      if (in_block) spans.back().end = at;
      spans.push_back({next, result.size()});
      in_block = true;
    } else if (in_block && line.starts_with("=yend")) {
      spans.back().end = next;
      in_block = false;
    }
    at = next;
  }
  return spans;
}

// The block whose form an interrupt must cut off when the output file holds
// `file`: the one it ends in, or the one where it leaves the result, which
// holds the form that the run wrote first. None (-1) outside every block.
int undecided_block(const std::string& file, const std::string& result,
                    const std::vector<Span>& spans) {
  std::size_t same = 0;
  while (same < file.size() && same < result.size() &&
         file[same] == result[same]) {
    ++same;
  }
  const bool beginning = same == file.size();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& span = spans[i];
    const bool inside = beginning
                            ? span.begin < file.size() && file.size() < span.end
                            : span.begin <= same && same <= span.end;
    if (inside) return static_cast<int>(i);
  }
  return -1;
}

// An interrupt at any write or cut of a run leaves exactly this: while a
// block's form is not decided, the output up to the end of its =ybegin
// line, not a byte more or less; once it is decided, or outside every
// block, all that the file holds.
TEST(VerifyRun, AnInterruptCutsRightAfterTheUndecidedBlocksYbeginLine) {
  const std::string clean = large_clean_block();
  std::string stuffed = clean;
  stuffed.replace(stuffed.find("..AB"), 2, "...");
  std::string neither = "=ybegin line=128 size=1 name=dots.bin\r\n";
  for (int i = 0; i < 1500; ++i) neither += "..AB\r\n";
  neither += "=yend size=6000 crc32=00000000\r\n";
  std::string unended = "=ybegin name=open.bin\r\n.E\r\n";
  for (int i = 0; i < 1500; ++i) unended += "..AB\r\n";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"kept as read, then repaired, text between and after",
       text_lines(10) + clean + text_lines(100) + stuffed + text_lines(100)},
      {"read again without writing over, then kept as read",
       neither + text_lines(100) + clean + text_lines(3)},
      {"a block ended by the next =ybegin, then one by the input",
       text_lines(3) + unended + clean + text_lines(100) + unended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = complete_result(c.input);
    const std::vector<Span> spans = blocks_of(result);
    FakeHost host;
    host.add_file("in.txt", c.input);
    host.record_interrupts = true;
    run(host);
    ASSERT_EQ(host.contents("out.txt"), result);
    ASSERT_EQ(host.interrupted.size(), host.interrupted_whole.size());
    ASSERT_GT(host.interrupted.size(), 6u);
    int cut = 0;
    for (std::size_t i = 0; i < host.interrupted.size(); ++i) {
      const std::string& left = host.interrupted[i].second;
      const std::string& file = host.interrupted_whole[i];
      const int block = undecided_block(file, result, spans);
      SCOPED_TRACE("after call " + std::to_string(i + 1) + ", the file of " +
                   std::to_string(file.size()) + " bytes, block " +
                   std::to_string(block));
      const auto at = static_cast<std::size_t>(block);
      if (block < 0 || file.size() == spans[at].end) {
        EXPECT_EQ(left.size(), file.size());
      } else {
        EXPECT_EQ(left.size(), spans[at].begin);
        ++cut;
      }
      EXPECT_TRUE(result.starts_with(left));
    }
    EXPECT_GT(cut, 2);
    // The last write holds the whole result, every block decided.
    EXPECT_EQ(host.interrupted.back().second, result);
    EXPECT_EQ(host.armed_handle(), -1);
  }
}

}  // namespace

namespace {

// The calls of a run on each file, which its output cannot show.
struct Calls {
  int reads = 0;   // of the input
  int writes = 0;  // to the output
  int seeks = 0;
  int cuts = 0;

  bool operator==(const Calls&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Calls& calls) {
  return out << calls.reads << " reads, " << calls.writes << " writes, "
             << calls.seeks << " seeks, " << calls.cuts << " cuts";
}

Calls calls_of(const FakeHost& host) {
  // The input is opened first, the output second.
  constexpr int kInput = 3;
  constexpr int kOutput = 4;
  Calls calls;
  for (const auto& [call, handle] : host.call_log) {
    calls.reads += call == Call::read && handle == kInput ? 1 : 0;
    calls.writes += call == Call::write && handle == kOutput ? 1 : 0;
  }
  calls.seeks = host.calls(Call::seek);
  calls.cuts = host.calls(Call::truncate);
  return calls;
}

// Each block is read once, and a second time only to decode the form not
// written or to write the other form; each pass over a block reads it in
// blocks of 4096 bytes from where the block begins, and the output writes
// its buffer of 4096 bytes out only when it is full, or at the end.
TEST(VerifyRun, EachBlockIsReadAndWrittenNoMoreThanItMustBe) {
  const std::string clean = large_clean_block();  // 12,074 bytes
  ASSERT_EQ(clean.size(), 12074u);
  std::string stuffed = clean;
  stuffed.replace(stuffed.find("..AB"), 2, "...");
  const std::string no_crc = clean.substr(0, clean.find(" crc32=")) + "\r\n";
  std::string plain = "=ybegin line=128 size=1 name=a.bin\r\n";
  for (int i = 0; i < 3000; ++i) plain += "bc\r\n";
  plain += "=yend size=6000 crc32=00000000\r\n";
  const struct {
    const char* name;
    std::string input;
    Calls calls;
  } cases[] = {
      // Read in 3 blocks and a read that finds the end; some 9,000
      // bytes of text, 3 writes.
      {"a stuffed block", stuffed, {4, 3, 0, 0}},
      // Written repaired in 2 full buffers; read again to decode both
      // forms (a seek, 3 reads), the output cut and moved back, the block
      // read a third time (a seek, 3 reads) and written as read (3 writes).
      {"a clean block: read again to check, then again to write over",
       clean,
       {10, 5, 3, 1}},
      // The form as read has the size and no CRC is to be met: one
      // reading again, to write it.
      {"a clean block without a CRC: read again only to write over",
       no_crc,
       {7, 5, 2, 1}},
      // The second block is written as read first, as the first was kept
      // so: read again to check, and again to write it repaired.
      {"a stuffed block after a clean one", clean + stuffed, {19, 9, 6, 2}},
      // The second block, written as read at once, passes: read once.
      {"a clean block after a clean one", clean + clean, {13, 7, 3, 1}},
      // Both forms are the same bytes: nothing to read again.
      {"no line of two dots, a wrong CRC", plain, {4, 3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("in.txt", c.input);
    run(host);
    EXPECT_EQ(host.contents("in.txt"), c.input);
    EXPECT_EQ(calls_of(host), c.calls);
  }
}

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

// The handle of the output, opened second, and the writes that reached it.
struct OutputWrites {
  std::size_t count = 0;
  std::size_t largest = 0;
  std::size_t bytes = 0;
};

OutputWrites output_writes(const FakeHost& host) {
  int opens = 0;
  int output = -1;
  for (const auto& [call, handle] : host.call_log) {
    if (call == Call::open && ++opens == 2) output = handle;
  }
  OutputWrites writes;
  for (const auto& [handle, size] : host.write_log) {
    if (handle != output) continue;
    ++writes.count;
    writes.largest = std::max(writes.largest, size);
    writes.bytes += size;
  }
  return writes;
}

// Into a pipe the run asks for a pipe that takes a usual part at once, and
// a block held in the temporary file goes into it in writes of a burst
// rather than of the stream's buffer, so that the pipe's reader drains it
// while the run reads on. The plain run and the run into a file ask for no
// pipe and write as they did.
TEST(VerifyRun, AHeldBlockGoesIntoAPipeInLargeWrites) {
  constexpr std::size_t kBuffered = 2 * textio::OutputStream::kBufferSize;
  const std::string input = block_of_85(6000, 771, "...");
  FakeHost piped;
  piped.add_file("in.txt", input);
  piped.add_file("out.txt", "", textio::HandleKind::pipe);
  ASSERT_EQ(run(piped).status, 0);
  ASSERT_EQ(piped.pipe_sizes.size(), 1u);
  EXPECT_EQ(piped.pipe_sizes[0].second, std::size_t{1} << 20);
  const OutputWrites held = output_writes(piped);
  EXPECT_GT(held.largest, kBuffered);
  EXPECT_LE(held.largest, 2 * textio::SpoolFile::kBurstSize);
  EXPECT_LE(held.count, held.bytes / textio::SpoolFile::kBurstSize + 3);

  FakeHost files;
  files.add_file("in.txt", input);
  ASSERT_EQ(run(files).status, 0);
  EXPECT_TRUE(files.pipe_sizes.empty());
  EXPECT_LE(output_writes(files).largest, kBuffered);
  EXPECT_TRUE(files.contents("out.txt") == piped.contents("out.txt"));

  FakeHost plain;
  plain.add_file("in.txt", input);
  plain.add_file("out.txt", "", textio::HandleKind::pipe);
  fake_run::run(plain, {"in.txt", "out.txt"});
  EXPECT_TRUE(plain.pipe_sizes.empty());
  EXPECT_LE(output_writes(plain).largest, kBuffered);
}

}  // namespace
