/*
 * Drives OutputStream against a fake host that holds the file in memory, keeps the size of each
 * write, and can fail or shorten a chosen call. Output sets up one stream on one such file, and
 * the tests compare three things: what the stream returns, the bytes in the file, and how they
 * were split into system writes. Tables of cases cover translation, buffering and failures, while
 * single tests cover line pieces, short writes, a failed close, going back in the file, and
 * opening a file that has content. The expected write sizes follow from kBufferSize and from the
 * rule that a full buffer waits for more text, so a change to either shows up here.
 */
#include "textio/text_output.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fake_host.h"
#include "textio/text_io.h"

namespace textio {
namespace {

using namespace std::string_literals;
using testing_host::Call;
using testing_host::FakeHost;

// The text that the buffer holds, and the bytes that it holds at most:
// each LF there is a CR LF.
constexpr std::size_t kFull = OutputStream::kBufferSize;
constexpr std::size_t kFullOfLfs = 2 * kFull;
// What write() gives for a buffer's worth of text.
constexpr auto kFullTaken = static_cast<std::ptrdiff_t>(kFull);

constexpr int kEio = 5;
constexpr int kNoSpace = 28;

// What n LFs become in the file: n pairs, so 2 * n bytes.
std::string crlf_pairs(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "\r\n";
  return text;
}

// An output stream on the fake file "out", made as the open would make it.
struct Output {
  explicit Output(Buffering buffering) {
    host.add_file("out", "");
    const int handle = host.open("out", OpenFor::writing);
    HandleInfo info;
    host.query(handle, info);
    stream =
        std::make_unique<OutputStream>(host, error, handle, info, buffering);
  }
  // Shows only what the host has taken; text still in the stream's buffer is missing from it until
  // a write-out.
  const std::string& file() const { return host.contents("out"); }
  // The sizes in call order, as the host accepted them: a shortened write counts with its
  // shortened size. Handles are dropped, as there is one file here.
  std::vector<std::size_t> writes() const {
    std::vector<std::size_t> sizes;
    for (const auto& [handle, size] : host.write_log) sizes.push_back(size);
    return sizes;
  }

  // The stream is built on references to host and error, so both are declared before it and thus
  // destroyed after it.
  FakeHost host;
  ErrorNumber error;
  std::unique_ptr<OutputStream> stream;
};

struct TranslationCase {
  const char* name;
  std::string text;
  std::string file;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. A failure then shows the case's name rather than a dump of its bytes.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }

class TranslationTest
    : public ::testing::TestWithParam<std::tuple<TranslationCase, Buffering>> {
};

// The result counts bytes of text, not of the file: "abc\n" gives 4 although 5 bytes are written.
// The file is compared after the close, since a fully buffered stream holds these short texts
// until then.
TEST_P(TranslationTest, OnlyLfBecomesCrLf) {
  const auto& [c, buffering] = GetParam();
  Output out(buffering);
  EXPECT_EQ(out.stream->write(c.text),
            static_cast<std::ptrdiff_t>(c.text.size()));
  EXPECT_EQ(out.stream->close(), 0);
  EXPECT_EQ(out.file(), c.file);
}

// Nine texts under two bufferings make 18 tests. The CtrlZ literals are split because a 'b' right
// after \x1a would be read as another hex digit, and ZeroBytes needs the s suffix because a plain
// literal would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslationTest,
    ::testing::Combine(
        ::testing::Values(
            TranslationCase{"Line", "abc\n", "abc\r\n"},
            TranslationCase{"CrLfGetsAnotherCr", "\r\n", "\r\r\n"},
            TranslationCase{"LoneCr", "a\rb", "a\rb"},
            TranslationCase{"CtrlZ",
                            "a\x1a"
                            "b\n",
                            "a\x1a"
                            "b\r\n"},
            TranslationCase{"HighBytes", "\x80\xfe\xff", "\x80\xfe\xff"},
            TranslationCase{"ZeroBytes", "a\0\0b\n"s, "a\0\0b\r\n"s},
            TranslationCase{"NoLineEnd", "last line", "last line"},
            TranslationCase{"EmptyLines", "\n\n", "\r\n\r\n"},
            TranslationCase{"Empty", "", ""}),
        ::testing::Values(Buffering::full, Buffering::line)),
    [](const auto& param_info) {
      // Test names must be unique in the suite, so the buffering is added: the text "Line" gives
      // Line_Full and Line_Line.
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == Buffering::full ? "_Full"
                                                               : "_Line");
    });

enum class Act { write, flush, close };

// One call and the state expected right after it. The steps of a case share one stream, so
// `writes` grows from step to step; an unchanged list means that the call wrote nothing.
struct Step {
  Act act;
  std::string text;  // for Act::write
  std::ptrdiff_t result;
  std::string file;                 // the file after the step
  std::vector<std::size_t> writes;  // every system write so far
};

struct BufferingCase {
  const char* name;
  Buffering buffering;
  std::vector<Step> steps;
};

void PrintTo(const BufferingCase& c, std::ostream* os) { *os << c.name; }

// These strings must stay above the table that uses them, as globals of one source file are
// initialized in the order of their definitions.
const std::string kFullOfA(kFull, 'a');
const std::string kA5000(5000, 'a');
const std::string kFullOfLf(kFull, '\n');

// In LineWritesThroughLastLf, "ab" waits; "c\nd" sends "abc" and CR LF, 5 bytes, and keeps "d";
// "e\nf\ng" sends "de" and "f" with their line ends, 7 bytes, and the close sends "g".
// LineLongHead has 4999 letters and an LF, 5001 bytes in the file: 4096 go out when the buffer is
// full, then 903 letters and the CR LF, 905 bytes.
const std::vector<BufferingCase> kBufferingCases = {
    {"FullBufferWaitsForMore",
     Buffering::full,
     {{Act::write, kFullOfA, kFullTaken, "", {}},
      {Act::write, "b", 1, kFullOfA, {kFull}},
      {Act::close, "", 0, kFullOfA + "b", {kFull, 1}}}},
    {"BufferOfLfsDoubles",
     Buffering::full,
     {{Act::write, kFullOfLf, kFullTaken, "", {}},
      {Act::flush, "", 0, crlf_pairs(kFull), {kFullOfLfs}},
      {Act::flush, "", 0, crlf_pairs(kFull), {kFullOfLfs}}}},
    {"LongTextFillsAndGoesOn",
     Buffering::full,
     {{Act::write, kA5000, 5000, kFullOfA, {kFull}},
      {Act::close, "", 0, kA5000, {kFull, 5000 - kFull}}}},
    {"FullIgnoresLf",
     Buffering::full,
     {{Act::write, "abc\n", 4, "", {}},
      {Act::write, "def", 3, "", {}},
      {Act::close, "", 0, "abc\r\ndef", {8}}}},
    {"LineWritesThroughLastLf",
     Buffering::line,
     {{Act::write, "ab", 2, "", {}},
      {Act::write, "c\nd", 3, "abc\r\n", {5}},
      {Act::write, "e\nf\ng", 5, "abc\r\nde\r\nf\r\n", {5, 7}},
      {Act::close, "", 0, "abc\r\nde\r\nf\r\ng", {5, 7, 1}}}},
    {"LineLongHead",
     Buffering::line,
     {{Act::write,
       kA5000.substr(1) + "\n",
       5000,
       kA5000.substr(1) + "\r\n",
       {kFull, 5001 - kFull}}}},
    {"LineAfterFullBuffer",
     Buffering::line,
     {{Act::write, kFullOfA, kFullTaken, "", {}},
      {Act::write, "\n", 1, kFullOfA + "\r\n", {kFull, 2}}}},
    {"EmptyTextWritesNothing",
     Buffering::full,
     {{Act::write, "", 0, "", {}},
      {Act::flush, "", 0, "", {}},
      {Act::close, "", 0, "", {}}}},
};

class BufferingTest : public ::testing::TestWithParam<BufferingCase> {};

TEST_P(BufferingTest, WritesOutWhenDue) {
  const BufferingCase& c = GetParam();
  Output out(c.buffering);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = c.steps[i];
    std::ptrdiff_t result = 0;
    switch (step.act) {
      case Act::write:
        result = out.stream->write(step.text);
        break;
      case Act::flush:
        result = out.stream->flush();
        break;
      case Act::close:
        result = out.stream->close();
        break;
    }
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(out.file(), step.file);
    EXPECT_EQ(out.writes(), step.writes);
  }
  // Holds after a close too: a close that works does not mark the stream as failed.
  EXPECT_FALSE(out.stream->failed());
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferingTest,
                         ::testing::ValuesIn(kBufferingCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.name);
                         });

// `failing_write` counts system writes from 1. `error` is the code expected in the report, and
// also the one injected when a write is set to fail.
struct FailureCase {
  const char* name;
  Buffering buffering;
  std::string text;
  int failing_write;  // 0: none fails
  int error;
  std::size_t accepted;  // by the first write, when shortened
  std::ptrdiff_t write_result;
  std::string file;  // what the host accepted
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The largest size_t, used as a mark that the first write is not shortened.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

class WriteFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailureTest, ErrorIndicatorSticks) {
  const FailureCase& c = GetParam();
  Output out(c.buffering);
  if (c.failing_write != 0) {
    out.host.fail(Call::write, c.failing_write, c.error);
  }
  if (c.accepted != kAll) out.host.shorten_write(1, c.accepted);

  EXPECT_EQ(out.stream->write(c.text), c.write_result);
  // Makes the fault come out where the text still fits in the buffer: in AtFlush the write gives 4
  // and only this call fails. In the other cases the stream has failed already, and the flush
  // reports that again.
  EXPECT_EQ(out.stream->flush(), -1);
  EXPECT_TRUE(out.stream->failed());
  EXPECT_EQ(out.error.cause, Cause::system_call);
  EXPECT_EQ(out.error.code, c.error);

  // From now on nothing is taken and nothing reaches the file.
  const int writes = out.host.calls(Call::write);
  EXPECT_EQ(out.stream->write("more\n"), -1);
  EXPECT_EQ(out.stream->flush(), -1);
  EXPECT_EQ(out.stream->close(), -1);
  EXPECT_EQ(out.stream->close(), -1);
  EXPECT_EQ(out.host.calls(Call::write), writes);
  EXPECT_EQ(out.file(), c.file);
  // The first close releases the handle, and no close is tried twice.
  EXPECT_EQ(out.host.calls(Call::close), 1);
  EXPECT_EQ(out.host.open_handles(), 0);
}

// RestOfShortWrite has the first write take 100 of 4096 bytes and the second, for the other 3996,
// fail, so 100 bytes stay in the file. NothingAccepted injects no fault: a write that takes 0
// bytes must itself be reported as kEio, or the stream would try the rest forever.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailureTest,
    ::testing::Values(
        FailureCase{"FirstWriteOut", Buffering::full, kFullOfA + "b", 1, kEio,
                    kAll, -1, ""},
        FailureCase{"DiskFull", Buffering::full, kFullOfA + "b", 1, kNoSpace,
                    kAll, -1, ""},
        FailureCase{"SecondWriteOut", Buffering::full,
                    kFullOfA + kFullOfA + "b", 2, kEio, kAll, -1, kFullOfA},
        FailureCase{"RestOfShortWrite", Buffering::full, kFullOfA + "b", 2,
                    kEio, 100, -1, std::string(100, 'a')},
        FailureCase{"NothingAccepted", Buffering::full, kFullOfA + "b", 0, kEio,
                    0, -1, ""},
        FailureCase{"LineHead", Buffering::line, "abc\ndef", 1, kEio, kAll, -1,
                    ""},
        FailureCase{"AtFlush", Buffering::full, "abc\n", 1, kEio, kAll, 4, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Line pieces written with write_piece() reach the file in the same bytes
// and the same system writes as with write(), the full buffer included.
TEST(OutputPiece, SameAsWrite) {
  // The fixed seed gives the same pieces on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> pieces;
  for (int i = 0; i < 400; ++i) {
    // About one piece in eight has 1 to 4097 bytes, so that some fill or cross the buffer's end;
    // the others have 1 to 140.
    const std::size_t length =
        random() % 8 == 0 ? random() % (kFull + 1) + 1 : random() % 140 + 1;
    std::string piece(length, static_cast<char>('a' + random() % 26));
    if (random() % 4 != 0) piece.back() = '\n';
    // In a piece of one byte this replaces the LF set above. The PieceEnd passed below is
    // therefore taken from the finished piece.
    if (random() % 16 == 0) piece.front() = '\r';
    pieces.push_back(piece);
  }
  // A piece of exactly the buffer's size is stored directly only if the buffer is empty; otherwise
  // it is split. The lone LF after it has no text before its line end, so just a CR LF is stored.
  pieces.emplace_back(kFull, 'x');
  pieces.emplace_back("\n");
  // Line buffering keeps piece_limit_ at 0, so these pieces reach write() through
  // write_long_piece(). Full buffering uses the direct copy and the split, which must drain at the
  // same points as store() for the write sizes to match.
  for (const Buffering buffering : {Buffering::full, Buffering::line}) {
    Output by_write(buffering);
    Output by_piece(buffering);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(by_write.stream->write(piece),
                static_cast<std::ptrdiff_t>(piece.size()));
      EXPECT_TRUE(by_piece.stream->write_piece(
          piece,
          piece.back() == '\n' ? PieceEnd::line_end : PieceEnd::inside_line));
    }
    EXPECT_TRUE(by_piece.stream->write_piece("", PieceEnd::inside_line));
    EXPECT_EQ(by_write.stream->close(), 0);
    EXPECT_EQ(by_piece.stream->close(), 0);
    EXPECT_EQ(by_piece.file(), by_write.file());
    EXPECT_EQ(by_piece.writes(), by_write.writes());
  }
}

// Exactly a buffer of text causes no write until the close, so it is the close's write that is
// shortened. Stopping after 1 or 8191 of the 8192 bytes falls between a CR and its LF; the rest
// must go on from that byte, without a second CR.
TEST(OutputShortWrite, RestIsWritten) {
  for (const std::size_t accepted :
       {std::size_t{1}, std::size_t{100}, kFullOfLfs - 1}) {
    Output out(Buffering::full);
    out.host.shorten_write(1, accepted);
    EXPECT_EQ(out.stream->write(kFullOfLf), kFullTaken);
    EXPECT_EQ(out.stream->close(), 0);
    EXPECT_EQ(out.file(), crlf_pairs(kFull));
    EXPECT_EQ(out.writes(),
              (std::vector<std::size_t>{accepted, kFullOfLfs - accepted}));
  }
}

TEST(OutputClose, FailedSystemCloseSticks) {
  Output out(Buffering::full);
  out.host.fail(Call::close, 1);
  EXPECT_EQ(out.stream->write("abc\n"), 4);
  EXPECT_EQ(out.stream->close(), -1);
  EXPECT_TRUE(out.stream->failed());
  EXPECT_EQ(out.error.cause, Cause::system_call);
  EXPECT_EQ(out.stream->write("x"), -1);
  // A piece this short would fit in the buffer and be reported as taken, had close() not set
  // piece_limit_ to 0.
  EXPECT_FALSE(out.stream->write_piece("y\n", PieceEnd::line_end));
  EXPECT_EQ(out.stream->close(), -1);
  EXPECT_EQ(out.file(), "abc\r\n");
  EXPECT_EQ(out.writes(), std::vector<std::size_t>{5});
}

// A cut that fails as the stream goes back leaves the file longer than
// what is written over it. Until the close cuts that away, an interrupt
// must cut it too, whether the point gone back to is still armed or the
// block has been decided since: the file left is always a beginning of
// what the stream writes.
TEST(OutputGoBack, InterruptAfterAFailedCutCutsPastTheBytesWritten) {
  for (const bool decided : {false, true}) {
    SCOPED_TRACE(decided ? "decided" : "armed");
    Output out(Buffering::full);
    out.host.record_interrupts = true;
    EXPECT_EQ(out.stream->write(std::string(100, 'a')), 100);
    out.stream->truncate_on_interrupt(100);
    EXPECT_EQ(out.stream->write(std::string(3 * kFull, 'x')),
              static_cast<std::ptrdiff_t>(3 * kFull));
    EXPECT_EQ(out.stream->flush(), 0);
    // Only the next truncation fails, the one that truncate_and_seek() tries; the one at the close
    // works.
    out.host.fail(Call::truncate, out.host.calls(Call::truncate) + 1);
    const std::size_t before = out.host.interrupted.size();
    // True in spite of the failed truncation, because the seek works. The file still has 100 +
    // 12288 = 12388 bytes while the stream goes on from 100.
    EXPECT_TRUE(out.stream->truncate_and_seek(100));
    if (decided) out.stream->keep_on_interrupt();
    // Writing ends at 100 + 8192 = 8292, short of 12388, so old x bytes lie behind the new text
    // until the close.
    EXPECT_EQ(out.stream->write(std::string(2 * kFull, 'b')),
              static_cast<std::ptrdiff_t>(2 * kFull));
    EXPECT_EQ(out.stream->flush(), 0);
    const std::string result =
        std::string(100, 'a') + std::string(2 * kFull, 'b');
    // Without at least two recorded calls the loop below would prove little or nothing.
    ASSERT_GT(out.host.interrupted.size(), before + 1);
    for (std::size_t at = before; at < out.host.interrupted.size(); ++at) {
      const std::string& left = out.host.interrupted[at].second;
      EXPECT_TRUE(result.starts_with(left))
          << "after call " << at << ": " << left.size() << " bytes";
    }
    // Once the block is decided, the cut moves on with each write: the last
    // write's bytes are all that an interrupt during it loses.
    EXPECT_EQ(out.host.interrupted.back().second.size(),
              decided ? 100 + kFull : 100);
    EXPECT_EQ(out.stream->close(), 0);
    EXPECT_EQ(out.file(), result);
    // The close takes the host's truncation back in both rounds, also where keep_on_interrupt()
    // was not called.
    EXPECT_EQ(out.host.armed_handle(), -1);
  }
}

// The old content must go although no text is written. No write is logged, and a stream that wrote
// nothing has file_end_ and written_ both at 0, so its close truncates nothing: the emptying has
// to come with the open.
TEST(OutputOpen, ExistingFileClosedUnwrittenIsEmpty) {
  FakeHost host;
  host.add_file("old.txt", "old content\r\n");
  TextIo io(host);
  OutputStream* out = io.open_for_writing("old.txt");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write(""), 0);
  EXPECT_EQ(io.close(*out), 0);
  EXPECT_EQ(host.contents("old.txt"), "");
  EXPECT_TRUE(host.write_log.empty());
  EXPECT_EQ(host.open_handles(), 0);
}

}  // namespace
}  // namespace textio
