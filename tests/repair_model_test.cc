// The model on its own, against the documented behaviour, so that a
// comparison with it means something.
#include "repair_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace repair_model {
namespace {

using namespace std::string_literals;

// In the last case the first LF stands alone, the CR LF after it folds to one LF, and the final CR
// has no LF behind it and stays.
TEST(ModelTest, InputTextFoldsCrLfOnly) {
  EXPECT_EQ(input_text("abc\r\ndef", Source::disk), "abc\ndef");
  EXPECT_EQ(input_text("x\r\r\n", Source::disk), "x\r\n");
  EXPECT_EQ(input_text("a\rb\r\n", Source::disk), "a\rb\n");
  EXPECT_EQ(input_text("abc\r", Source::disk), "abc\r");
  EXPECT_EQ(input_text("\n\r\n\r", Source::device), "\n\n\r");
}

// One Ctrl-Z at most is taken off, so of two at the end the first remains. The literal with a b
// after the Ctrl-Z is split in two because a hex escape would otherwise take in the b as another
// digit.
TEST(ModelTest, CtrlZFromDiskOnlyAtTheVeryEnd) {
  EXPECT_EQ(input_text("abc\r\n\x1a", Source::disk), "abc\n");
  EXPECT_EQ(input_text("\x1a", Source::disk), "");
  EXPECT_EQ(input_text("a\x1a"
                       "b\r\n",
                       Source::disk),
            "a\x1a"
            "b\n");
  EXPECT_EQ(input_text("abc\r\n\x1a\x1a", Source::disk), "abc\n\x1a");
  EXPECT_EQ(input_text("a\r\x1a", Source::disk), "a\r");
}

// Everything from the first Ctrl-Z on is lost, line ends too: in the second case the LF goes with
// it, and the CR before it is left as data.
TEST(ModelTest, CtrlZFromADeviceEndsTheText) {
  EXPECT_EQ(input_text("ab\x1a"
                       "cd\r\n",
                       Source::device),
            "ab");
  EXPECT_EQ(input_text("a\r\x1a\n", Source::device), "a\r");
  EXPECT_EQ(input_text("\x1a"
                       "abc",
                       Source::device),
            "");
  EXPECT_EQ(input_text("abc\r\n", Source::device), "abc\n");
}

// The first line has 3001 bytes with its LF, so it gives pieces of 2047 and 954. The second fills
// one piece exactly and its LF becomes a piece of its own. A last line without LF still counts,
// and an empty text has no lines at all.
TEST(ModelTest, LinesAreCutIntoPieces) {
  const std::string line(3000, 'x');
  const auto cut =
      lines_and_pieces(line + "\n" + std::string(2047, 'y') + "\nlast", 2047);
  ASSERT_EQ(cut.size(), 3u);
  ASSERT_EQ(cut[0].size(), 2u);
  EXPECT_EQ(cut[0][0], std::string(2047, 'x'));
  EXPECT_EQ(cut[0][1], std::string(953, 'x') + "\n");
  ASSERT_EQ(cut[1].size(), 2u);
  EXPECT_EQ(cut[1][1], "\n");
  EXPECT_EQ(cut[2], std::vector<std::string>{"last"});
  EXPECT_TRUE(lines_and_pieces("", 2047).empty());
}

TEST(ModelTest, WorkedExample) {
  const Outcome got = repair(
      "header\r\n=ybegin x\r\n..abc\r\nxyz\r\n...\r\n=yend x\r\n..tail\r\n",
      Source::disk, true);
  EXPECT_EQ(got.output,
            "header\r\n=ybegin x\r\n.abc\r\nxyz\r\n..\r\n=yend x\r\n"
            "..tail\r\n");
  EXPECT_EQ(got.standard_output,
            "\r\nDot_Mend Version V0.12 10-05-2002\r\n  Debug Enabled"
            "\r\n  Input file:  'in.txt'\r\n  Output file: 'out.txt'"
            "\r\n    Part 1\r\n      Line     3:  Len: 6"
            "\r\n      Line     5:  Len: 4"
            "\r\n  Parts Found:     1\r\n  Lines Processed: 7"
            "\r\n  Lines Fixed:     2\r\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.standard_error, "");
}

TEST(ModelTest, MarkersAndDots) {
  const Outcome got = repair(
      "=YBEGIN\n..a\n=ybegin\n...b\n.c\n..\n=YEnd\n..d\n=yendless\n"
      "=yBeginning\n..",
      Source::disk, false);
  EXPECT_EQ(got.output,
            "=YBEGIN\r\n.a\r\n=ybegin\r\n..b\r\n.c\r\n.\r\n=YEnd\r\n..d\r\n"
            "=yendless\r\n=yBeginning\r\n.");
  EXPECT_EQ(got.parts_found, 2);
  EXPECT_EQ(got.lines_processed, 11);
  EXPECT_EQ(got.lines_fixed, 4);
  EXPECT_EQ(got.standard_output.find("Debug"), std::string::npos);
  EXPECT_EQ(got.standard_output.find("Part 1"), std::string::npos);
}

// A long line is one line: its later pieces are neither tested nor counted.
TEST(ModelTest, OnlyTheFirstPieceOfALineIsTested) {
  // The body fills the first piece to its last byte, so the dots and the end marker behind it open
  // a second piece. Neither has an effect there, and since the block stays open, the two short
  // lines at the end are still repaired.
  const std::string body(2047, 'x');
  // The s suffix keeps the bytes after the zero byte; a plain literal would end there when made
  // into a string.
  const Outcome got =
      repair("=ybegin\n" + body + "..z\n" + body + "=yend\n..a\n..\0b\n"s,
             Source::disk, true);
  EXPECT_EQ(got.output, "=ybegin\r\n" + body + "..z\r\n" + body +
                            "=yend\r\n.a\r\n.\0b\r\n"s);
  EXPECT_EQ(got.lines_processed, 5);
  EXPECT_EQ(got.lines_fixed, 2);
  // A zero byte is data, and counts in the length.
  EXPECT_NE(got.standard_output.find("Line     5:  Len: 5"), std::string::npos);
}

// With -verify the fields of a keyword line count wherever they lie in it,
// the first of a name when it comes twice; the label too.
TEST(ModelTest, VerifyReadsTheWholeKeywordLine) {
  // yEnc stores each byte plus 42, so the data line abc stands for the bytes 789, whose checksum
  // this is. The array holds eight hex digits and the closing zero.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(crc32("789")));
  const std::string blanks(2100, ' ');
  // In the second case the digits start at byte 2042, 12 + 2024 + 6, so a cut after 2047 bytes
  // would split them after the fifth. In the others the blanks push the last field wholly past
  // that point, where it must count if it is the first of its name and be ignored if it is not.
  const struct {
    std::string yend;
    const char* verdict;
  } cases[] = {
      {"=yend size=3" + blanks + "crc32=00000000", "check failed"},
      {"=yend size=3" + std::string(2024, ' ') + "crc32=" + crc, "verified"},
      {"=yend size=3 crc32=" + std::string(crc) + blanks + "crc32=00000000",
       "verified"},
      {"=yend size=3 crc32=00000000" + blanks + "crc32=" + crc, "check failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    // The name also lies behind 2100 blanks, so the label abc in the report shows that the begin
    // line was read beyond its first 2047 bytes.
    const Outcome got =
        verify("=ybegin" + blanks + "name=abc\r\nabc\r\n" + c.yend + "\r\n",
               Source::disk, GoingBack::possible);
    EXPECT_NE(got.standard_output.find("Part 1: "s + c.verdict + "  'abc'"),
              std::string::npos)
        << got.standard_output;
  }
}

}  // namespace
}  // namespace repair_model
