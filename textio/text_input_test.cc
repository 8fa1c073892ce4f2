/*
 * Drives InputStream over a fake host that serves bytes from memory, limits the size of system
 * reads, counts them and can make one fail. A table of inputs is crossed with a table of read
 * sizes, and both ways of taking pieces, the copy and the view, must give the same cuts whatever
 * the reads. The other tests set read sizes of their own, so that the count of calls shows where
 * reading stopped. The host is set up before the stream is opened through TextIo.
 */
#include "textio/text_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fake_host.h"
#include "stream_probe.h"
#include "textio/text_io.h"

namespace textio {
namespace {

using namespace std::string_literals;
using testing_host::Call;
using testing_host::FakeHost;

// The room for a piece that the tests read with, as the run reads, and the
// most bytes of a line that one piece then holds.
constexpr std::size_t kLine = 2048;
// One byte of the room goes to the zero byte that read_piece() adds, so 2048 leaves 2047.
constexpr std::size_t kCut = kLine - 1;
// Bytes that one system read gives.
constexpr std::size_t kBlock = InputStream::kBlockSize;
using ReadLimit = std::function<std::size_t(std::size_t)>;

ReadLimit fixed_reads(std::size_t most) {
  return [most](std::size_t) { return most; };
}

// The generator is seeded and lives in the returned function. Copying the function copies its
// state, so a test that takes a copy from the table starts with the same sizes whichever tests ran
// before it.
ReadLimit random_reads(std::size_t most, unsigned seed) {
  return [rng = std::mt19937(seed), most](std::size_t requested) mutable {
    // The range starts at 1 because a read of 0 bytes means the end of the input to the stream.
    std::uniform_int_distribution<std::size_t> size(1,
                                                    std::min(most, requested));
    return size(rng);
  };
}

// Reads pieces with copies until one gives 0; checks the zero byte after
// each.
std::vector<std::string> read_all(InputStream& in, std::size_t capacity) {
  std::vector<std::string> pieces;
  std::string line(capacity, '#');
  // read_piece() gives 0 at the end and after a failure alike, so the caller has to ask at_end()
  // and failed() which it was.
  for (std::size_t n; (n = in.read_piece(line.data(), capacity)) != 0;) {
    EXPECT_LT(n, capacity);
    EXPECT_EQ(line[n], '\0');
    pieces.emplace_back(line.data(), n);
    if (pieces.size() > 100) break;  // a stream that never ends
  }
  return pieces;
}

using stream_probe::all_pieces;
using stream_probe::Piece;
using stream_probe::pieces_of;

// The kind picks the Ctrl-Z rule that the stream applies. The capacity counts the zero byte: 4
// leaves room for three bytes of text.
struct PieceCase {
  const char* name;
  std::string data;
  HandleKind kind;
  std::vector<std::string> pieces;
  std::size_t capacity = kLine;
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

// Longer than one piece: 2047 bytes go out first, and the 953 left take the LF.
const std::string k3000(3000, 'x');
// Fills a piece exactly, so the CR LF behind it comes out as a piece of its own, a lone LF.
const std::string kLineAtTheCut(kCut, 'y');
// 4095 bytes are two pieces of 2047 and one byte over. The byte appended next is the last of a
// whole-block read, which is where a CR or a Ctrl-Z is held back until the next read.
const std::string kBlockButOne(kBlock - 1, 'z');

// Initialized from the strings above, which must stay in front of it: objects in one file are
// constructed from top to bottom.
const std::vector<PieceCase> kPieceCases = {
    {"LastLineWithoutEnd", "abc\r\ndef", HandleKind::regular, {"abc\n", "def"}},
    {"CrLfLines", "abc\r\ndef\r\n", HandleKind::regular, {"abc\n", "def\n"}},
    {"BareLf", "a\nb\n", HandleKind::regular, {"a\n", "b\n"}},
    {"Empty", "", HandleKind::regular, {}},
    {"LoneCrInsideLine", "a\rb\r\n", HandleKind::regular, {"a\rb\n"}},
    {"CrBeforeCrLf", "x\r\r\n", HandleKind::regular, {"x\r\n"}},
    {"FinalLoneCr", "abc\r", HandleKind::regular, {"abc\r"}},
    {"FinalLoneCrOnPipe", "a\r", HandleKind::pipe, {"a\r"}},
    {"ZeroByteCounted", "a\0b\r\n"s, HandleKind::regular, {"a\0b\n"s}},
    {"OtherBytesPass",
     "\x01\t\x80\xff\x7f\r\n",
     HandleKind::regular,
     {"\x01\t\x80\xff\x7f\n"}},
    // A disk file withholds only a Ctrl-Z that is its last byte.
    {"DiskFinalCtrlZ", "abc\r\n\x1a", HandleKind::regular, {"abc\n"}},
    {"DiskOnlyCtrlZ", "\x1a", HandleKind::regular, {}},
    {"DiskInnerCtrlZ",
     "a\x1a"
     "b\r\n",
     HandleKind::regular,
     {"a\x1a"
      "b\n"}},
    {"DiskTwoFinalCtrlZ",
     "abc\r\n\x1a\x1a",
     HandleKind::regular,
     {"abc\n", "\x1a"}},
    {"DiskCtrlZEndsFirstBlock",
     kBlockButOne + "\x1a"
                    "b",
     HandleKind::regular,
     {kBlockButOne.substr(0, kCut), kBlockButOne.substr(0, kCut),
      "z\x1a"
      "b"}},
    // A pipe or a socket carries every Ctrl-Z as data, as a disk file does,
    // but for a last one.
    {"PipeCtrlZ",
     "ab\x1a"
     "cd\r\n",
     HandleKind::pipe,
     {"ab\x1a"
      "cd\n"}},
    {"PipeCrBeforeCtrlZ",
     "a\r\x1a"
     "b",
     HandleKind::pipe,
     {"a\r\x1a"
      "b"}},
    {"PipeFinalCtrlZ", "abc\r\n\x1a", HandleKind::pipe, {"abc\n"}},
    {"SocketCtrlZ", "x\x1a\x1a", HandleKind::socket, {"x\x1a"}},
    // A terminal ends its text at the first Ctrl-Z.
    {"ConsoleCtrlZ",
     "ab\x1a"
     "cd\r\n",
     HandleKind::char_device,
     {"ab"}},
    {"ConsoleCtrlZFirst",
     "\x1a"
     "rest\r\n",
     HandleKind::char_device,
     {}},
    {"ConsoleTwoLines",
     "ab\r\ncd\r\n\x1a\x1a",
     HandleKind::char_device,
     {"ab\n", "cd\n"}},
    {"PipeWithoutCtrlZ", "ab\r\n", HandleKind::pipe, {"ab\n"}},
    // Cuts at capacity - 1 bytes.
    {"LongLine",
     k3000 + "\r\n",
     HandleKind::regular,
     {k3000.substr(0, kCut), k3000.substr(kCut) + "\n"}},
    {"LineOfExactlyLimit",
     kLineAtTheCut + "\r\n",
     HandleKind::regular,
     {kLineAtTheCut, "\n"}},
    {"CrLfAcrossBlocks",
     kBlockButOne + "\r\nw",
     HandleKind::regular,
     {kBlockButOne.substr(0, kCut), kBlockButOne.substr(0, kCut), "z\n", "w"}},
    {"SmallCapacity",
     "abcdefg\r\nh",
     HandleKind::regular,
     {"abc", "def", "g\n", "h"},
     4},
    {"CrLfAtTheCut", "abc\r\nde", HandleKind::regular, {"abc", "\n", "de"}, 4},
    {"LfAtTheCut", "abc\nde", HandleKind::regular, {"abc", "\n", "de"}, 4},
    {"CrCrLfAtTheCut",
     "ab\r\r\nd",
     HandleKind::regular,
     {"ab\r", "\n", "d"},
     4},
};

struct Split {
  const char* name;
  ReadLimit limit;  // unset: every read gives all that is asked for
};

void PrintTo(const Split& s, std::ostream* os) { *os << s.name; }

// With one-byte reads each CR ends its read and passes through the held byte. With two,
// "abc\r\ndef" arrives as "ab", "c\r", "\nd", "ef", so the CR LF is split; with three, "\r\nd"
// brings it whole.
const std::vector<Split> kSplits = {
    {"OneByte", fixed_reads(1)},
    {"TwoBytes", fixed_reads(2)},
    {"ThreeBytes", fixed_reads(3)},
    {"SevenBytes", fixed_reads(7)},
    {"RandomSmall", random_reads(16, 1)},
    {"RandomWide", random_reads(kBlock, 2)},
    {"WholeBlocks", nullptr},
};

class PieceTest
    : public ::testing::TestWithParam<std::tuple<PieceCase, Split>> {};

TEST_P(PieceTest, SamePiecesUnderEverySplit) {
  const auto& [c, split] = GetParam();
  FakeHost host;
  host.add_file("in", c.data, c.kind);
  host.read_limit = split.limit;
  TextIo io(host);
  InputStream* in = io.open_for_reading("in");
  ASSERT_NE(in, nullptr);

  EXPECT_EQ(read_all(*in, c.capacity), c.pieces);
  EXPECT_TRUE(in->at_end());
  EXPECT_FALSE(in->failed());

  // Past the end: 0 again, no system read, the caller's buffer as it was.
  const int reads = host.calls(Call::read);
  // Two rounds show that the end is lasting. The stream returns before it copies anything, so the
  // '#' bytes must survive.
  for (int i = 0; i < 2; ++i) {
    std::string line(c.capacity, '#');
    EXPECT_EQ(in->read_piece(line.data(), c.capacity), 0u);
    EXPECT_EQ(line, std::string(c.capacity, '#'));
  }
  EXPECT_EQ(host.calls(Call::read), reads);
}

// The pieces and their ends, as the pass takes them, whatever sizes the
// system reads give.
TEST_P(PieceTest, NextPieceGivesThePiecesAndTheirEnds) {
  const auto& [c, split] = GetParam();
  FakeHost host;
  host.add_file("in", c.data, c.kind);
  host.read_limit = split.limit;
  TextIo io(host);
  InputStream* in = io.open_for_reading("in");
  ASSERT_NE(in, nullptr);

  const std::vector<Piece> pieces = all_pieces(*in, c.capacity);
  EXPECT_EQ(pieces, pieces_of(c.pieces));
  // A CR LF counts as the one LF it becomes, so a piece stays below the capacity even when the
  // stream looked at one byte more to find that LF.
  for (const Piece& piece : pieces) EXPECT_LT(piece.first.size(), c.capacity);
  EXPECT_TRUE(in->at_end());
  EXPECT_FALSE(in->failed());

  // Past the end: no piece again, and no system read.
  const int reads = host.calls(Call::read);
  EXPECT_EQ(all_pieces(*in, c.capacity), std::vector<Piece>{});
  EXPECT_EQ(all_pieces(*in, c.capacity), std::vector<Piece>{});
  EXPECT_EQ(host.calls(Call::read), reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, PieceTest,
                         ::testing::Combine(::testing::ValuesIn(kPieceCases),
                                            ::testing::ValuesIn(kSplits)),
                         [](const auto& param_info) {
                           // GoogleTest needs unique names of letters, digits and underscores
                           // here, such as "BareLf_OneByte".
                           return std::string(
                                      std::get<0>(param_info.param).name) +
                                  "_" + std::get<1>(param_info.param).name;
                         });

TEST(InputDevice, NotReadAgainAfterCtrlZ) {
  FakeHost host;
  host.add_file("dev",
                "ab\x1a"
                "cd\r\nef\r\n",
                HandleKind::char_device);
  // One byte at a time makes the call count show where reading stopped; a whole block would take
  // in the Ctrl-Z and the text behind it at once.
  host.read_limit = fixed_reads(1);
  TextIo io(host);
  InputStream* in = io.open_for_reading("dev");
  ASSERT_NE(in, nullptr);
  // The read that brings the Ctrl-Z adds no text but marks the end, and that releases "ab" as a
  // last piece without an LF.
  EXPECT_EQ(all_pieces(*in, kLine), pieces_of({"ab"}));
  // a, b and the Ctrl-Z: three reads, none after.
  EXPECT_EQ(host.calls(Call::read), 3);
}

struct StopCase {
  std::string data;
  std::size_t capacity;
  std::string piece;
  int reads;
};

// A piece must go out as soon as its end is known, since one more read could block on a terminal
// or a pipe. In the second case the capacity of 3 is used up by two bytes, so "ab" leaves after
// two reads.
TEST(InputPiece, EndsWithoutReadingFurther) {
  const StopCase cases[] = {
      {"ab\r\ncd", kLine, "ab\n", 4},  // a, b, the held CR, its LF
      {"abcdef", 3, "ab", 2},
  };
  for (const StopCase& c : cases) {
    FakeHost host;
    host.add_file("in", c.data);
    host.read_limit = fixed_reads(1);
    TextIo io(host);
    InputStream* in = io.open_for_reading("in");
    ASSERT_NE(in, nullptr);
    Piece piece;
    // Takes a single piece, as reading to the end would add calls to the count.
    ASSERT_TRUE(stream_probe::next(*in, c.capacity, piece));
    EXPECT_EQ(piece, stream_probe::piece_of(c.piece));
    EXPECT_EQ(host.calls(Call::read), c.reads) << c.data;
  }
}

// The failing read is counted from 1, and the reads before it succeed.
struct ReadFailureCase {
  const char* name;
  std::size_t read_size;  // 0: whole blocks
  int failing_read;
  std::vector<std::string> pieces;  // delivered before the failure
};

void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }

// In 4-byte reads: "abc\r", "\ndef", "\r\ngh", "i\r\n", then the end.
const std::string kThreeLines = "abc\r\ndef\r\nghi\r\n";

class ReadFailureTest : public ::testing::TestWithParam<ReadFailureCase> {};

// When read 3 fails, "abc\n" is already out and "def" waits in the window for its line end; the
// failure empties the window, so "def" never comes out.
TEST_P(ReadFailureTest, EndsTheInputForGood) {
  const ReadFailureCase& c = GetParam();
  FakeHost host;
  host.add_file("in", kThreeLines);
  if (c.read_size != 0) host.read_limit = fixed_reads(c.read_size);
  host.fail(Call::read, c.failing_read);
  TextIo io(host);
  InputStream* in = io.open_for_reading("in");
  ASSERT_NE(in, nullptr);

  // The bytes of a piece cut short by the failure are lost.
  EXPECT_EQ(all_pieces(*in, kLine), pieces_of(c.pieces));
  // The failing read is the last one made: failed() keeps the stream from asking the host again,
  // though at_end() is still false.
  EXPECT_EQ(host.calls(Call::read), c.failing_read);
  EXPECT_TRUE(in->failed());
  EXPECT_EQ(io.error().cause, Cause::system_call);
  EXPECT_EQ(io.error().code, 5);

  EXPECT_EQ(all_pieces(*in, kLine), std::vector<Piece>{});
  EXPECT_EQ(all_pieces(*in, kLine), std::vector<Piece>{});
  EXPECT_EQ(host.calls(Call::read), c.failing_read);
}

// In whole blocks the first read brings all 15 bytes. The second would only have shown the end, so
// its failure costs no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"FirstRead", 4, 1, {}},
        ReadFailureCase{"InsideFirstPiece", 4, 2, {}},
        ReadFailureCase{"InsideSecondPiece", 4, 3, {"abc\n"}},
        ReadFailureCase{"InsideThirdPiece", 4, 4, {"abc\n", "def\n"}},
        ReadFailureCase{"AtTheEnd", 4, 5, {"abc\n", "def\n", "ghi\n"}},
        ReadFailureCase{"WholeFirstBlock", 0, 1, {}},
        ReadFailureCase{"WholeAtTheEnd", 0, 2, {"abc\n", "def\n", "ghi\n"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace textio
