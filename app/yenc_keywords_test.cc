#include "app/yenc_keywords.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace app
