// The plain repair pass over the fake host, case by case: what it writes,
// what its trace shows and what it counts, for each kind of line.
#include "app/repair_pass.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console_text.h"
#include "fake_host.h"
#include "fake_run.h"
#include "repair_model.h"
#include "textio/text_input.h"

namespace {

using namespace std::string_literals;
using console_text::summary;
using fake_run::Outcome;
using fake_run::run;
using testing_host::FakeHost;

// The banner of a run on in.txt and out.txt.
std::string banner(bool debug) {
  // The file names must stay those that PassTest gives to the run, as the banner repeats them.
  return console_text::banner(
      "in.txt", "out.txt",
      debug ? console_text::Trace::on : console_text::Trace::off);
}

std::string run_of(std::size_t count, char c) { return std::string(count, c); }

// The most bytes of a line that one piece holds, and the trace's length of
// a line cut there.
constexpr std::size_t kPiece = app::kPieceLimit;
// The trace gives the size of a line's first piece, not of the line. Two dots and 2998 letters are
// therefore reported as kPiece bytes, not 3000, and no line end is counted, since it lies in a
// later piece.
const std::string kPieceLen = "Len: " + std::to_string(kPiece);
// Bytes that one system read of the input gives.
constexpr std::size_t kBlock = textio::InputStream::kBlockSize;

// The start of a block whose fourth line, without its line end, fills the
// first system read of the input but for its last byte.
std::string lines_up_to_the_last_byte_of_a_block() {
  // These three lines take 9 + 2002 + 2002 = 4013 bytes. At 2000 letters, the second and third
  // stay below the piece limit, so neither is cut.
  const std::string lines =
      "=ybegin\r\n" + run_of(2000, 'a') + "\r\n" + run_of(2000, 'b') + "\r\n";
  // Fills up to kBlock - 1 bytes in all, so that a CR appended by the caller is the last byte of
  // the first read and the LF after it the first byte of the second. The block size must be above
  // 4013, or this unsigned subtraction would wrap.
  return lines + run_of(kBlock - 1 - lines.size(), 'c');
}

// Whether a case runs with its input's line ends as LF and as CR LF, or
// only as written: a case about a CR of its own, or about where a CR LF
// lies among the system reads.
enum class LineEnds { either, as_written };

// What the repair writes, traces and counts, case by case: the one table of
// them; the runs of the real binary keep what needs the real system.
struct PassCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // With LineEnds::either it makes no difference whether this is written with LF or CR LF, as both
  // forms are made from it. A literal with a zero byte needs the suffix s, or the string would end
  // at that byte.
  std::string input;          // the file to fix, as stored
  // Written with CR LF in both forms of a case, because the output gets CR LF whatever the input
  // had. A last line without a line end stays without one.
  std::string output;         // the repaired copy, as it must be stored
  // The trace and the summary, in the order printed. Len is taken before the dot is dropped and
  // counts a line end as one byte, LF or CR LF alike: "..a" with its end is 4, while ".." at the
  // end of the input is 2. That is why one report serves both forms.
  std::string report;         // standard output after the banner
  bool stale_output = false;  // out.txt holds other text at first
  // Cases that leave this out run twice. Choose as_written when changing the line ends would
  // change what the case is about, such as the place of a byte in the input.
  LineEnds line_ends = LineEnds::either;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PassCase. A failure then shows the case's name and not thousands of bytes of input.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// The line end that each line of a case's input gets, or none when the
// case runs with its input as written.
enum class LineEnd { lf, crlf, as_written };

// The text with each line end, LF or CR LF, made `end`.
std::string with_line_ends(const std::string& text, LineEnd end) {
  // Everything is brought to LF first, so a text that mixes both line ends still comes out with
  // one kind.
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF comes right after it; a CR elsewhere, or as the last byte, is
    // kept. From "x\r\r\n" this makes "x\r\n", where the CR that was data now reads as part of the
    // line end. LoneCrIsData runs as written for that reason.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  // Any value but lf takes the CR LF path, as_written too, so the caller must not pass that one.
  return end == LineEnd::lf ? lf : repair_model::to_crlf(lf);
}

// Holds a copy of the case, since the table that in_each_form reads is a temporary. The order of
// the two fields matters: the runs are built, and taken apart in the test, by position.
struct PassRun {
  PassCase c;
  LineEnd end;
};

void PrintTo(const PassRun& run, std::ostream* os) { PrintTo(run.c, os); }

// Each case with LF and with CR LF line ends, or once as written.
std::vector<PassRun> in_each_form(const std::vector<PassCase>& cases) {
  std::vector<PassRun> runs;
  for (const PassCase& c : cases) {
    // One run only, with the input's bytes untouched. Its name later gets no suffix.
    if (c.line_ends == LineEnds::as_written) {
      runs.push_back({c, LineEnd::as_written});
    } else {
      // The two runs differ in their input alone and must give the same output file, trace and
      // counts.
      runs.push_back({c, LineEnd::lf});
      runs.push_back({c, LineEnd::crlf});
    }
  }
  return runs;
}

// Needs no state of its own: each run builds a fresh FakeHost, so no file is left over from
// another case.
class PassTest : public ::testing::TestWithParam<PassRun> {};

// Takes one run through the whole tool on the fake host and compares all that it leaves behind:
// status, both console streams and both files. The comparisons are of whole texts, so an extra
// trace line or a stray byte fails as surely as a missing one.
TEST_P(PassTest, WritesRepairTraceAndCounts) {
  const auto& [c, end] = GetParam();
  // The one place where as_written is told apart, before with_line_ends could rewrite the input.
  const std::string input =
      end == LineEnd::as_written ? c.input : with_line_ends(c.input, end);
  FakeHost host;
  host.add_file("in.txt", input);
  if (c.stale_output) {
    // At 31 bytes this is longer than what the cases that use it write, 0 and 23 bytes. If the
    // tool wrote over the old file without emptying it, the old tail would still be there.
    host.add_file("out.txt", "stale text that must not stay\r\n");
  }
  // The switch follows both file names, the only place where it is accepted. Without it neither
  // the part lines nor the lines with Len would be printed, and the reports in the table could not
  // match.
  const Outcome got = run(host, {"in.txt", "out.txt", "-debug"});
  // Status 0 means that the pass reached the end of the input. It says nothing of whether lines
  // were mended, so cases with and without repairs expect the same.
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(host.contents("out.txt"), c.output);
  // Trace lines come as the pass meets the lines and the summary last, so this checks their order
  // as well as their text.
  EXPECT_EQ(got.out, banner(true) + c.report);
  // The input must be the same after the run, in the very form that this run stored.
  EXPECT_EQ(host.contents("in.txt"), input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassTest,
    ::testing::ValuesIn(in_each_form(
        {PassCase{"WorkedExample",
                  "header\r\n=ybegin x\r\n..abc\r\nxyz\r\n...\r\n=yend x\r\n"
                  "..tail\r\n",
                  "header\r\n=ybegin x\r\n.abc\r\nxyz\r\n..\r\n=yend x\r\n"
                  "..tail\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 6"
                  "\r\n      Line     5:  Len: 4" +
                      summary(1, 7, 2)},
         PassCase{"EmptyInput", "", "", summary(0, 0, 0)},
         PassCase{"MarkersInAnyCaseAndRunOn",
                  "=YBEGIN\n..a\n=YEnd\n..b\n=yBeginning\n..c\n=yendless\n",
                  "=YBEGIN\r\n.a\r\n=YEnd\r\n..b\r\n=yBeginning\r\n.c\r\n"
                  "=yendless\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4"
                  "\r\n    Part 2"
                  "\r\n      Line     6:  Len: 4" +
                      summary(2, 7, 2)},
         PassCase{"BeginInsideABlockIsOnePart",
                  "=ybegin\n=ybegin\n..a\n=yend\n=yend\n..b\n",
                  "=ybegin\r\n=ybegin\r\n.a\r\n=yend\r\n=yend\r\n..b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 6, 1)},
         PassCase{"MarkersOnlyAtLineStart", " =ybegin\nx=ybegin\n..a\n=ybegi\n",
                  " =ybegin\r\nx=ybegin\r\n..a\r\n=ybegi\r\n",
                  summary(0, 4, 0)},
         PassCase{"DotsSingleTripleAndLastLineWithoutEnd",
                  "=ybegin\n.\n.a\n..\n...b\n..",
                  "=ybegin\r\n.\r\n.a\r\n.\r\n..b\r\n.",
                  "\r\n    Part 1"
                  "\r\n      Line     4:  Len: 3"
                  "\r\n      Line     5:  Len: 5"
                  "\r\n      Line     6:  Len: 2" +
                      summary(1, 6, 3)},
         PassCase{"BlockNeverClosedAndLastLineWithoutEnd", "=ybegin\n..a",
                  "=ybegin\r\n.a",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 3" +
                      summary(1, 2, 1)},
         // The second piece of a long line is not a line of its own.
         PassCase{"LongLinePiecesAreNotTested",
                  "=ybegin\n" + run_of(3000, 'x') + "..z\n" +
                      run_of(3000, 'x') + "=yend\n..a\n",
                  "=ybegin\r\n" + run_of(3000, 'x') + "..z\r\n" +
                      run_of(3000, 'x') + "=yend\r\n.a\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     4:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"LongLineWithDoubledDotLosesOne",
                  "=ybegin\n.." + run_of(3000, 'x') + "\n..\n",
                  "=ybegin\r\n." + run_of(3000, 'x') + "\r\n.\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  " +
                      kPieceLen + "\r\n      Line     3:  Len: 3" +
                      summary(1, 3, 2)},
         PassCase{"LineOf2047BytesThenItsEnd",
                  "=ybegin\n" + run_of(kPiece, 'y') + "\n..a\n",
                  "=ybegin\r\n" + run_of(kPiece, 'y') + "\r\n.a\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 1)},
         PassCase{"ZeroByteIsData", "=ybegin\n..a\0b\n"s,
                  "=ybegin\r\n.a\0b\r\n"s,
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 6" +
                      summary(1, 2, 1)},
         PassCase{"EmptyInputOverAnOlderOutput", "", "", summary(0, 0, 0),
                  true},
         PassCase{"LfLineEndsBecomeCrLf", "=ybegin\n..a\nb\n=yend\n",
                  "=ybegin\r\n.a\r\nb\r\n=yend\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 4, 1),
                  true},
         PassCase{"LastLineWithoutLineEnd", "=ybegin\r\n..", "=ybegin\r\n.",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 2" +
                      summary(1, 2, 1)},
         PassCase{"MarkersInCapitals",
                  "=YBEGIN name=a\r\n..a\r\n=YEND\r\n..b\r\n",
                  "=YBEGIN name=a\r\n.a\r\n=YEND\r\n..b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"MarkersInMixedCase", "=yBeGiN\r\n..a\r\n=YeNd\r\n..b\r\n",
                  "=yBeGiN\r\n.a\r\n=YeNd\r\n..b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"MarkersRunningOnIntoLetters",
                  "=ybeginning\r\n..a\r\n=yendless\r\n..b\r\n",
                  "=ybeginning\r\n.a\r\n=yendless\r\n..b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"MarkersNotAtTheStartOfALine",
                  " =ybegin\r\n..a\r\nx=ybegin\r\n..b\r\n",
                  " =ybegin\r\n..a\r\nx=ybegin\r\n..b\r\n", summary(0, 4, 0)},
         PassCase{"MarkersCutShort",
                  "=ybegi\r\n..a\r\n=ybegin\r\n=yen\r\n..b\r\n",
                  "=ybegi\r\n..a\r\n=ybegin\r\n=yen\r\n.b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     5:  Len: 4" +
                      summary(1, 5, 1)},
         PassCase{"SecondBeginInsideABlockIsNoNewPart",
                  "=ybegin\r\n=ybegin\r\n..a\r\n=yend\r\n=yend\r\n..b\r\n",
                  "=ybegin\r\n=ybegin\r\n.a\r\n=yend\r\n=yend\r\n..b\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 6, 1)},
         PassCase{"TwoBlocks",
                  "=ybegin\r\n..a\r\n=yend\r\n..x\r\n=ybegin\r\n..b\r\n"
                  "=yend\r\n",
                  "=ybegin\r\n.a\r\n=yend\r\n..x\r\n=ybegin\r\n.b\r\n"
                  "=yend\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4"
                  "\r\n    Part 2"
                  "\r\n      Line     6:  Len: 4" +
                      summary(2, 7, 2)},
         PassCase{"BlockNeverClosed", "=ybegin\r\n..a\r\n", "=ybegin\r\n.a\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 2, 1)},
         PassCase{"ExactlyOneDotIsDropped",
                  "=ybegin\r\n..\r\n...x\r\n.x\r\n.\r\n\r\n=yend\r\n",
                  "=ybegin\r\n.\r\n..x\r\n.x\r\n.\r\n\r\n=yend\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 3"
                  "\r\n      Line     3:  Len: 5" +
                      summary(1, 7, 2)},
         PassCase{"DoubledDotsOutsideBlocksStay",
                  "..a\r\n=yend\r\n=ybegin\r\n=yend\r\n..b\r\n",
                  "..a\r\n=yend\r\n=ybegin\r\n=yend\r\n..b\r\n",
                  "\r\n    Part 1" + summary(1, 5, 0)},
         PassCase{"CtrlZAsLastByteIsWithheld", "=ybegin\r\n..a\r\n\x1a",
                  "=ybegin\r\n.a\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 2, 1)},
         PassCase{"CtrlZElsewhereIsData",
                  "a\x1a"
                  "b\r\n\x1a\x1a",
                  "a\x1a"
                  "b\r\n\x1a",
                  summary(0, 2, 0)},
         PassCase{"LoneCrIsData", "a\rb\r\nx\r\r\n", "a\rb\r\nx\r\r\n",
                  summary(0, 2, 0), false, LineEnds::as_written},
         PassCase{"ZeroByteInAMendedLine", "=ybegin\r\n..a\0b\r\n=yend\r\n"s,
                  "=ybegin\r\n.a\0b\r\n=yend\r\n"s,
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 6" +
                      summary(1, 3, 1)},
         PassCase{"ZeroByteRightAfterTheDots", "=ybegin\r\n..\0\r\n"s,
                  "=ybegin\r\n.\0\r\n"s,
                  "\r\n    Part 1"
                  "\r\n      Line     2:  Len: 4" +
                      summary(1, 2, 1)},
         PassCase{"ZeroBytesInCopiedLines",
                  "a\0b\0\r\n\0\r\n=ybegin\r\n\0..c\r\n"s,
                  "a\0b\0\r\n\0\r\n=ybegin\r\n\0..c\r\n"s,
                  "\r\n    Part 1" + summary(1, 4, 0)},
         PassCase{"LongLineWhoseSecondPieceBeginsWithTwoDots",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + ".." +
                      run_of(951, 'b') + "\r\n..c\r\n=yend\r\n",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + ".." +
                      run_of(951, 'b') + "\r\n.c\r\n=yend\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"LongLineWhoseSecondPieceBeginsWithTheEndMarker",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + "=yend" +
                      run_of(948, 'b') + "\r\n..c\r\n=yend\r\n",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + "=yend" +
                      run_of(948, 'b') + "\r\n.c\r\n=yend\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 4, 1)},
         PassCase{"LongLineWhoseSecondPieceBeginsWithTheStartMarker",
                  run_of(kPiece, 'a') + "=ybegin\r\n..c\r\n=yend\r\n",
                  run_of(kPiece, 'a') + "=ybegin\r\n..c\r\n=yend\r\n",
                  summary(0, 3, 0)},
         PassCase{"LongLineInThreePieces",
                  "=ybegin\r\n" + run_of(2 * kPiece, 'a') + "..x\r\n..c\r\n",
                  "=ybegin\r\n" + run_of(2 * kPiece, 'a') + "..x\r\n.c\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 1)},
         PassCase{"LongLineThatBeginsWithTwoDots",
                  "=ybegin\r\n.." + run_of(2998, 'a') + "\r\n..c\r\n",
                  "=ybegin\r\n." + run_of(2998, 'a') + "\r\n.c\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  " +
                      kPieceLen + "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 2)},
         PassCase{"LineOfExactly2047Bytes",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + "\r\n..c\r\n",
                  "=ybegin\r\n" + run_of(kPiece, 'a') + "\r\n.c\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 1)},
         PassCase{"LineOfExactly2047BytesThatBeginsWithTwoDots",
                  "=ybegin\r\n.." + run_of(2045, 'a') + "\r\n..c\r\n",
                  "=ybegin\r\n." + run_of(2045, 'a') + "\r\n.c\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     2:  " +
                      kPieceLen + "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 2)},
         PassCase{"LineOf2046BytesAndItsLineEndIsOnePiece",
                  "=ybegin\r\n" + run_of(kPiece - 1, 'a') + "\r\n..c\r\n",
                  "=ybegin\r\n" + run_of(kPiece - 1, 'a') + "\r\n.c\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     3:  Len: 4" +
                      summary(1, 3, 1)},
         PassCase{"LongLastLineWithoutLineEnd",
                  "=ybegin\r\n" + run_of(3000, 'a'),
                  "=ybegin\r\n" + run_of(3000, 'a'),
                  "\r\n    Part 1" + summary(1, 2, 0)},
         // The CR of the fourth line end is the last byte of the first
         // system read and its LF the first of the second.
         PassCase{"CrLfAcrossTwoSystemReads",
                  lines_up_to_the_last_byte_of_a_block() + "\r\n..d\r\n",
                  lines_up_to_the_last_byte_of_a_block() + "\r\n.d\r\n",
                  "\r\n    Part 1"
                  "\r\n      Line     5:  Len: 4" +
                      summary(1, 5, 1),
                  false, LineEnds::as_written}})),
    [](const ::testing::TestParamInfo<PassRun>& param_info) {
      const LineEnd end = param_info.param.end;
      // The suffix keeps the two runs of a case apart, as GoogleTest wants each name once:
      // WorkedExample_Lf and WorkedExample_CrLf, but plain LoneCrIsData. It also tells which form
      // failed, which the printed parameter does not.
      return std::string(param_info.param.c.name) + (end == LineEnd::lf ? "_Lf"
                                                     : end == LineEnd::crlf
                                                         ? "_CrLf"
                                                         : "");
    });

}  // namespace
