#include "app/block_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel_sets.h"
#include "kernels/forced_choice.h"

namespace app {
namespace {

using textio::PieceEnd;

// Encodes as yEnc does: each byte plus 42, and a '=' escape (plus 64 more)
// for the critical encoded bytes.
std::string encode(const std::string& data) {
  std::string line;
  for (const char c : data) {
    const auto e = static_cast<unsigned char>(c + 42);
    if (e == 0 || e == '\n' || e == '\r' || e == '=') {
      line += '=';
      line += static_cast<char>(e + 64);
    } else {
      line += static_cast<char>(e);
    }
  }
  return line;
}

std::string crc_of(const std::string& data, const char* format = "%08x") {
  char text[16];
  std::snprintf(text, sizeof text, format,
                static_cast<unsigned>(crc32(
                    0, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned>(data.size()))));
  return text;
}

// Which forms of a block meet its =yend line's claim.
struct BlockResult {
  bool checked = false;   // the =yend line has a decimal size=
  bool with_crc = false;  // and a usable CRC
  bool read_passes = false;
  bool repaired_passes = false;
};

bool doubled(const std::string& line) {
  return line.size() >= 2 && line[0] == '.' && line[1] == '.';
}

// Feeds the data lines of a block whole, each with its LF, decoding both
// forms, and holds them against the claim of `yend`.
BlockResult check(const std::string& ybegin,
                  const std::vector<std::string>& lines,
                  const std::string& yend) {
  const BlockClaim claim =
      claim_of(yend + "\n", label_of(ybegin + "\n").multi_part);
  BlockCheck block;
  block.start(Decoding::both);
  for (const std::string& line : lines) {
    block.data(line + "\n", PieceEnd::line_end, doubled(line));
  }
  block.finish();
  BlockResult result;
  result.checked = claim.size.has_value();
  result.with_crc = claim.crc.has_value();
  if (!result.checked) return result;
  result.read_passes = meets(*block.digest(Form::as_read), claim);
  result.repaired_passes = meets(*block.digest(Form::repaired), claim);
  return result;
}

Digest digest_of(const std::string& data) {
  return {data.size(),
          static_cast<std::uint32_t>(
              crc32(0, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned>(data.size())))};
}

// Data whose line begins with two dots even when saved clean (0x04 encodes
// to '.'), with escapes in it.
const std::string kData = std::string("\x04\x04") + "hello, yEnc\x13\xd3\xe0";
const std::string kLine = encode(kData);

TEST(BlockCheck, EncodedLineHoldsEscapesAndBeginsWithTwoDots) {
  ASSERT_EQ(kLine.substr(0, 3), "..\x92");
  ASSERT_NE(kLine.find('='), std::string::npos);
}

TEST(BlockCheck, TellsWhichFormPasses) {
  const std::string size = std::to_string(kData.size());
  const std::string crc = crc_of(kData);
  const std::string single = "=ybegin line=128 size=" + size + " name=a.bin";
  const struct {
    const char* name;
    std::string ybegin;
    std::vector<std::string> lines;
    std::string yend;
    BlockResult expected;  // checked, with_crc, read, repaired
  } cases[] = {
      {"clean line, as read",
       single,
       {kLine},
       "=yend size=" + size + " crc32=" + crc,
       {true, true, true, false}},
      {"stuffed line, repaired",
       single,
       {"." + kLine},
       "=yend size=" + size + " crc32=" + crc,
       {true, true, false, true}},
      {"no doubled dot: both forms alike",
       single,
       {kLine.substr(1)},
       "=yend size=" + std::to_string(kData.size() - 1) +
           " crc32=" + crc_of(kData.substr(1)),
       {true, true, true, true}},
      {"CRC in upper case",
       single,
       {"." + kLine},
       "=yend size=" + size + " crc32=" + crc_of(kData, "%08X"),
       {true, true, false, true}},
      // The CRC of the byte '&' is 000f6a70.
      {"CRC of fewer than 8 digits",
       single,
       {encode("&")},
       "=yend size=1 crc32=f6a70",
       {true, true, true, true}},
      {"no CRC: by size",
       single,
       {"." + kLine},
       "=yend size=" + size,
       {true, false, false, true}},
      {"a CRC of 16 digits is none",
       single,
       {"." + kLine},
       "=yend size=" + size + " crc32=ffffffff79b5066a",
       {true, false, false, true}},
      {"fields in another order, trailing blanks",
       single,
       {"." + kLine},
       "=yend crc32=" + crc + "  size=" + size + "  \t",
       {true, true, false, true}},
      {"a part takes pcrc32, not crc32",
       "=ybegin part=2 total=3 line=128 size=999 name=a.bin",
       {"." + kLine},
       "=yend size=" + size + " part=2 pcrc32=" + crc + " crc32=00000000",
       {true, true, false, true}},
      {"a single part takes crc32, not pcrc32",
       single,
       {"." + kLine},
       "=yend size=" + size + " pcrc32=00000000 crc32=" + crc,
       {true, true, false, true}},
      {"a plain line, then a stuffed one",
       single,
       {encode("\x13\x14"), "." + kLine},
       "=yend size=" + std::to_string(kData.size() + 2) +
           " crc32=" + crc_of("\x13\x14" + kData),
       {true, true, false, true}},
      {"a plain line, then a clean one",
       single,
       {encode("\x13\x14"), kLine},
       "=yend size=" + std::to_string(kData.size() + 2) +
           " crc32=" + crc_of("\x13\x14" + kData),
       {true, true, true, false}},
      {"wrong CRC",
       single,
       {"." + kLine},
       "=yend size=" + size + " crc32=12345678",
       {true, true, false, false}},
      {"a line lost",
       single,
       {},
       "=yend size=" + size + " crc32=" + crc,
       {true, true, false, false}},
      {"no size",
       single,
       {"." + kLine},
       "=yend crc32=" + crc,
       {false, false, false, false}},
      {"size not decimal",
       single,
       {"." + kLine},
       "=yend size=0x10 crc32=" + crc,
       {false, false, false, false}},
      // A '=' that ends its line gives nothing.
      {"'=' at the end of a line",
       single,
       {encode("\x01") + "=", encode("\x02")},
       "=yend size=2 crc32=" + crc_of("\x01\x02"),
       {true, true, true, true}},
      {"a data line that begins with =y",
       single,
       {encode("\x13\x4f")},
       "=yend size=2 crc32=" + crc_of("\x13\x4f"),
       {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockResult got = check(c.ybegin, c.lines, c.yend);
    EXPECT_EQ(got.checked, c.expected.checked);
    EXPECT_EQ(got.with_crc, c.expected.with_crc);
    EXPECT_EQ(got.read_passes, c.expected.read_passes);
    EXPECT_EQ(got.repaired_passes, c.expected.repaired_passes);
  }
}

// A run that can go back decodes only the form that it writes, chosen at
// the first line with two dots: that form's digest is exact, and the other
// form's size follows from the dots.
TEST(BlockCheck, WrittenFormAloneGivesItsDigestAndTheOtherSize) {
  const std::string plain = encode("\x13\x14");
  const std::vector<std::string> lines = {plain, "." + kLine, "." + kLine};
  const std::string repaired = "\x13\x14" + kData + kData;
  const std::string as_read = "\x13\x14\x04" + kData + "\x04" + kData;
  for (const Form form : {Form::repaired, Form::as_read}) {
    SCOPED_TRACE(form == Form::repaired ? "repaired" : "as read");
    BlockCheck block;
    block.start(Decoding::written);
    block.data(plain + "\n", PieceEnd::line_end, false);
    block.choose(form);
    block.data("." + kLine + "\n", PieceEnd::line_end, true);
    block.data("." + kLine + "\n", PieceEnd::line_end, true);
    block.finish();
    const std::string& written = form == Form::repaired ? repaired : as_read;
    EXPECT_EQ(block.digest(form), digest_of(written));
    EXPECT_EQ(block.digest(other_form(form)), std::nullopt);
    EXPECT_EQ(block.size(Form::repaired), repaired.size());
    EXPECT_EQ(block.size(Form::as_read), as_read.size());
    EXPECT_EQ(block.doubled(), 2u);
  }
  // Without a line of two dots both forms are the one decoded.
  BlockCheck block;
  block.start(Decoding::written);
  block.data(plain + "\n", PieceEnd::line_end, false);
  block.finish();
  EXPECT_EQ(block.digest(Form::as_read), digest_of("\x13\x14"));
  EXPECT_EQ(block.digest(Form::repaired), digest_of("\x13\x14"));
}

// However a line is cut into pieces, and where its CR is, the decoded data
// are the same: an escape may end one piece and its byte begin the next.
TEST(BlockCheck, PiecesAndCrDoNotChangeTheData) {
  const std::string stuffed = "." + kLine;
  const std::size_t escape = stuffed.find('=');
  ASSERT_NE(escape, std::string::npos);
  for (std::size_t cut = 1; cut < stuffed.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut) +
                 (cut == escape + 1 ? ", right after a '='" : ""));
    BlockCheck block;
    block.start(Decoding::both);
    block.data(stuffed.substr(0, cut), PieceEnd::inside_line, true);
    block.data(stuffed.substr(cut) + "\r\n", PieceEnd::line_end, false);
    block.finish();
    EXPECT_EQ(block.digest(Form::repaired), digest_of(kData));
    EXPECT_EQ(block.digest(Form::as_read), digest_of("\x04" + kData));
  }
}

// A block far larger than the check's buffer, with dots dropped all along
// it: only the repaired form passes.
void expect_large_block_keeps_both_crcs() {
  std::string data;
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    std::string chunk;
    for (int j = 0; j < 100; ++j) {
      chunk += static_cast<char>((i * 131 + j * 7) & 0xff);
    }
    if (i % 3 == 0) chunk[0] = '\x04';  // encodes to a leading '.'
    data += chunk;
    const std::string line = encode(chunk);
    lines.push_back(line[0] == '.' ? "." + line : line);
  }
  // Stuffed lines of one dot alone: the form as read gathers twice as many
  // bytes as the repaired one.
  for (int i = 0; i < 5000; ++i) {
    data += '\x04';
    lines.emplace_back("..");
  }
  const BlockResult got = check(
      "=ybegin size=1 name=a", lines,
      "=yend size=" + std::to_string(data.size()) + " crc32=" + crc_of(data));
  EXPECT_TRUE(got.repaired_passes);
  EXPECT_FALSE(got.read_passes);
}

// The CRC takes the data a few KiB at a time: a block far larger than that,
// with dots dropped all along it, still gives each form its own CRC, with
// every decoder and CRC that the CPU runs.
TEST(BlockCheck, LargeBlockKeepsBothCrcs) {
  for (const kernel_sets::KernelSet& set : kernel_sets::available_sets()) {
    SCOPED_TRACE(set.name);
    const kernels::ForcedChoice forced(*set.decode, *set.crc);
    expect_large_block_keeps_both_crcs();
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// An escape that ends a line, in its last piece or alone before its line
// end, gives nothing and escapes nothing of the next line; an escaped '='
// at the end of a line is data.
TEST(BlockCheck, AnEscapeThatEndsItsLineEscapesNothingOfTheNext) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, PieceEnd>> pieces;
    std::string data;
  } cases[] = {
      {"'=' ending a line",
       {{"kl=\n", PieceEnd::line_end}, {"mn\n", PieceEnd::line_end}},
       "ABCD"},
      {"'=' ending the piece before the line end",
       {{"kl=", PieceEnd::inside_line},
        {"\n", PieceEnd::line_end},
        {"mn\n", PieceEnd::line_end}},
       "ABCD"},
      {"'=' ending a piece inside its line escapes the next piece",
       {{"kl=", PieceEnd::inside_line}, {"mn\n", PieceEnd::line_end}},
       std::string("AB") + static_cast<char>('m' - 106) + "D"},
      {"an escaped '=' ending a line",
       {{"kl==\n", PieceEnd::line_end}, {"mn\n", PieceEnd::line_end}},
       std::string("AB") + static_cast<char>('=' - 106) + "CD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockCheck block;
    block.start(Decoding::both);
    for (const auto& [text, end] : c.pieces) block.data(text, end, false);
    block.finish();
    EXPECT_EQ(block.digest(Form::repaired), digest_of(c.data));
  }
}

}  // namespace
}  // namespace app
