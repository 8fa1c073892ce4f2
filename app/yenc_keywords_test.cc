#include "app/yenc_keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// The label of a verdict line: the name is the rest of the =ybegin line,
// at most 100 bytes cut at a whole UTF-8 character, control bytes shown as
// '?'; the part is there when part= is a decimal number.
TEST(BlockLabel, TakesTheNameAndThePartAsAReaderWantsThem) {
  const std::string ninety_nine(99, 'n');
  const std::string e_acute = "\xc3\xa9";
  const struct {
    const char* name;
    std::string ybegin;
    bool named;
    std::string text;
    std::optional<std::uint64_t> part;
  } cases[] = {
      {"the rest of the line, blanks inside kept",
       "=ybegin part=3 line=128 size=9 name=my holiday.jpg  \r\n", true,
       "my holiday.jpg", 3},
      {"fields in another order", "=ybegin name=a.bin part=04 size=1\n", true,
       "a.bin part=04 size=1", 4},
      {"no name, a part", "=ybegin part=2 size=1\n", false, "", 2},
      {"a part that is no number", "=ybegin part=x2 name=a\n", true, "a",
       std::nullopt},
      {"namez= is no name", "=ybegin namez=a\n", false, "", std::nullopt},
      {"control bytes", "=ybegin name=a\x01\tb\n", true, "a??b", std::nullopt},
      {"100 bytes at most", "=ybegin name=" + ninety_nine + "xyz\n", true,
       ninety_nine + "x", std::nullopt},
      {"not inside a character", "=ybegin name=" + ninety_nine + e_acute + "\n",
       true, ninety_nine, std::nullopt},
      {"a name of continuation bytes alone",
       "=ybegin name=" + std::string(120, '\x80') + "\n", true, "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockLabel label = label_of(c.ybegin);
    EXPECT_EQ(label.named, c.named);
    EXPECT_EQ(label.name_text(), c.text);
    EXPECT_EQ(label.part, c.part);
  }
}

// A claim of an =yend line, each field at its edges: a value counts only
// whole, a decimal size of 64 bits and 1 to 8 hexadecimal digits of CRC;
// the first field of a name counts, empty or not; a CR counts as a blank
// only just before the line's end.
TEST(BlockClaim, TakesEachFieldOnlyWhole) {
  using Claim = BlockClaim;
  const std::optional<std::uint64_t> none;
  const struct {
    const char* name;
    std::string yend;
    bool multi_part;
    Claim claim;
  } cases[] = {
      {"size and CRC",
       "=yend size=12 crc32=0a0B0c0D\n",
       false,
       {12, 0x0a0b0c0d}},
      {"a CRC of one digit", "=yend size=1 crc32=f\r\n", false, {1, 0xf}},
      {"an empty size=", "=yend size= crc32=1\n", false, {none, {}}},
      {"an empty crc32=", "=yend size=5 crc32=\n", false, {5, {}}},
      {"an empty crc32= at the line's end",
       "=yend size=5 crc32=",
       false,
       {5, {}}},
      {"8 hexadecimal digits",
       "=yend size=5 crc32=ffffffff\n",
       false,
       {5, 0xffffffff}},
      {"9 hexadecimal digits",
       "=yend size=5 crc32=0ffffffff\n",
       false,
       {5, {}}},
      {"a byte that is not hexadecimal",
       "=yend size=5 crc32=1234567g\n",
       false,
       {5, {}}},
      {"a non-hexadecimal byte first",
       "=yend size=5 crc32=x1\n",
       false,
       {5, {}}},
      {"a size that is not decimal",
       "=yend size=5a crc32=1\n",
       false,
       {none, {}}},
      {"the largest size",
       "=yend size=18446744073709551615\n",
       false,
       {UINT64_MAX, {}}},
      {"a size beyond 64 bits",
       "=yend size=18446744073709551616\n",
       false,
       {none, {}}},
      {"leading zeros, more than 20 digits",
       "=yend size=" + std::string(40, '0') + "7\n",
       false,
       {7, {}}},
      {"names in any case", "=YEND SIZE=3 CRC32=A\n", false, {3, 0xa}},
      {"a part takes pcrc32=", "=yend size=3 crc32=1 pcrc32=2\n", true, {3, 2}},
      {"the first size= counts", "=yend size=3 size=4\n", false, {3, {}}},
      {"an empty first size= counts too",
       "=yend size= size=4\n",
       false,
       {none, {}}},
      {"the first crc32= counts",
       "=yend crc32=zz size=3 crc32=1\n",
       false,
       {3, {}}},
      {"tabs part fields", "=yend\tsize=3\tcrc32=1\t\n", false, {3, 1}},
      {"a CR before the line's end",
       "=yend size=3 crc32=1\r\r\n",
       false,
       {3, 1}},
      {"a CR before the input's end", "=yend size=3 crc32=1\r", false, {3, 1}},
      {"a CR inside the line is no blank",
       "=yend size=3\r crc32=1\n",
       false,
       {none, {}}},
      {"a CR inside a value", "=yend size=3 crc32=1\rf\n", false, {3, {}}},
      {"a CR between blanks is a word",
       "=yend size=3 \r crc32=1\n",
       false,
       {3, 1}},
      {"xsize= is no size", "=yend xsize=3\n", false, {none, {}}},
      {"size is no field without =", "=yend size 3\n", false, {none, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(claim_of(c.yend, c.multi_part), c.claim);
  }
}

// The label's part= at its edges: the field makes the block a part
// whether or not it is a number, and only a number is shown.
TEST(BlockLabel, APartThatIsNoNumberStillMakesAPart) {
  const struct {
    std::string ybegin;
    bool multi_part;
    std::optional<std::uint64_t> part;
  } cases[] = {
      {"=ybegin part=12 name=a\n", true, 12},
      {"=ybegin part= name=a\n", true, std::nullopt},
      {"=ybegin part=1x name=a\n", true, std::nullopt},
      {"=ybegin part=-1 name=a\n", true, std::nullopt},
      {"=ybegin part=99999999999999999999 name=a\n", true, std::nullopt},
      {"=ybegin PART=3 name=a\n", true, 3},
      {"=ybegin part=3 part=4\n", true, 3},
      {"=ybegin parts=3 name=a\n", false, std::nullopt},
      {"=ybegin name=a part=5\n", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ybegin);
    const BlockLabel label = label_of(c.ybegin);
    EXPECT_EQ(label.multi_part, c.multi_part);
    EXPECT_EQ(label.part, c.part);
  }
}

// A keyword line given in pieces, cut at `cuts` (ascending).
template <class Result, class Read>
Result in_pieces(KeywordFields fields, const std::string& line,
                 const std::vector<std::size_t>& cuts, Read read) {
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    fields.add(std::string_view(line).substr(from, cut - from));
    from = cut;
  }
  fields.add(std::string_view(line).substr(from));
  return read(fields);
}

// A field counts wherever it lies in a line of any length, and wherever the
// line's pieces are cut: before a CR of the line's end, inside the name of
// a field or its value, far past the first 2047 bytes.
TEST(KeywordFields, ReadTheWholeLineHoweverItIsCut) {
  const std::string blanks(2100, ' ');
  const std::string tabs(4100, '\t');
  const struct {
    const char* name;
    std::string yend;
    BlockClaim claim;
  } ends[] = {
      {"a CRC past 2047 bytes",
       "=yend size=3" + blanks + "crc32=00000000\n",
       {3, 0}},
      {"a size past 4096 bytes",
       "=yend crc32=ab" + tabs + "size=9 \r\n",
       {9, 0xab}},
      {"a CRC across byte 2047",
       "=yend size=3" + std::string(2024, ' ') + "crc32=00585c7e\n",
       {3, 0x00585c7e}},
      {"a first CRC far before the second",
       "=yend size=3 crc32=1" + blanks + "crc32=2\n",
       {3, 1}},
      {"a CR inside, far on",
       "=yend size=3" + blanks + "crc32=1\r2\n",
       {3, {}}},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.name);
    const auto claim = [](const KeywordFields& f) { return f.claim(); };
    const KeywordFields yend = KeywordFields::of_yend(false);
    EXPECT_EQ(in_pieces<BlockClaim>(yend, c.yend, {}, claim), c.claim);
    for (std::size_t cut = 1; cut < c.yend.size(); ++cut) {
      ASSERT_EQ(in_pieces<BlockClaim>(yend, c.yend, {cut}, claim), c.claim)
          << "cut at " << cut;
    }
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.yend.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(in_pieces<BlockClaim>(yend, c.yend, every, claim), c.claim);
  }
  const struct {
    const char* name;
    std::string ybegin;
    std::string text;
    std::optional<std::uint64_t> part;
  } begins[] = {
      {"a name and a part past 2047 bytes",
       "=ybegin" + blanks + "part=7 name=far.bin \r\n", "far.bin", 7},
      {"a name cut at 100 bytes, past 2047",
       "=ybegin" + blanks + "name=" + std::string(99, 'n') + "\xc3\xa9\n",
       std::string(99, 'n'), std::nullopt},
      {"blanks inside a long name, not at its end",
       "=ybegin name=a" + blanks + "b\t\n", std::string("a").append(99, ' '),
       std::nullopt},
      {"a part inside the name", "=ybegin name=a" + blanks + "part=3\n",
       std::string("a").append(99, ' '), 3},
      {"CRs inside the name, not at its end", "=ybegin name=a\r\rb\r\r\n",
       "a??b", std::nullopt},
  };
  for (const auto& c : begins) {
    SCOPED_TRACE(c.name);
    const auto label = [](const KeywordFields& f) { return f.label(); };
    const KeywordFields ybegin = KeywordFields::of_ybegin();
    for (std::size_t cut = 1; cut < c.ybegin.size(); ++cut) {
      const auto got = in_pieces<BlockLabel>(ybegin, c.ybegin, {cut}, label);
      ASSERT_EQ(got.name_text(), c.text) << "cut at " << cut;
      ASSERT_EQ(got.part, c.part) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace app
