/*
 * Checks the name handling with tables of inputs and expected texts, and the size limit at its
 * exact edge. No file is opened, so the names need not exist.
 */
#include "textio/file_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace textio {
namespace {

struct StripCase {
  std::string_view name;
  std::string_view stripped;
};

// Leading and inner blanks must survive, and a name of white space alone becomes empty.
TEST(StripTrailingSpace, DropsOnlyTrailingWhiteSpace) {
  const StripCase cases[] = {
      {"abc", "abc"},
      {"abc ", "abc"},
      {"abc \t\n\v\f\r", "abc"},
      {"abc\r\n  ", "abc"},
      {"  abc", "  abc"},
      {" \ta b \t", " \ta b"},
      {" \t\n\v\f\r", ""},
      {"", ""},
      {"abc\x1a", "abc\x1a"},  // only the six white-space bytes go
      {"abc\xa0", "abc\xa0"},
  };
  for (const StripCase& c : cases) {
    EXPECT_EQ(strip_trailing_space(c.name), c.stripped)
        << "\"" << c.name << "\"";
  }
}

struct FullNameCase {
  std::string_view name;
  std::string_view directory;
  std::string_view full;
};

// The directory is folded along with the name, and is ignored when the name starts with '/'.
TEST(FullName, FoldsAsText) {
  const FullNameCase cases[] = {
      {"file", "/home/user", "/home/user/file"},
      {"a/b", "/home/user", "/home/user/a/b"},
      {"./a/./b", "/d", "/d/a/b"},
      {"a//b///c", "/d", "/d/a/b/c"},
      {"f", "/d/", "/d/f"},
      {"dir/", "/d", "/d/dir"},
      {".", "/home/user", "/home/user"},
      {"..", "/home/user", "/home"},
      {"../x", "/home/user", "/home/x"},
      {"a/../b", "/d", "/d/b"},
      {"../../../x", "/home", "/x"},  // ".." stops at the root
      {"..", "/", "/"},
      {"/abs/path", "/home/user", "/abs/path"},
      {"//abs//./path/", "/home/user", "/abs/path"},
      {"/..", "/home/user", "/"},
      {"/../a", "/home/user", "/a"},
      {"/", "/home/user", "/"},
  };
  for (const FullNameCase& c : cases) {
    char out[64];
    const std::size_t length = full_name(c.name, c.directory, out, sizeof out);
    // The view takes the returned length, so a wrong length fails even when the text is right.
    EXPECT_EQ(std::string_view(out, length), c.full)
        << c.directory << " + " << c.name;
    EXPECT_EQ(out[length], '\0');
  }
}

TEST(FullName, GivesZeroWhenTooBig) {
  // "/d/abc" needs 7 bytes with its zero byte.
  char out[16];
  EXPECT_EQ(full_name("abc", "/d", out, 7), 6u);
  // Six bytes hold the text but not the zero byte.
  EXPECT_EQ(full_name("abc", "/d", out, 6), 0u);
  // Even the root needs two bytes.
  EXPECT_EQ(full_name("/", "/d", out, 1), 0u);
}

}  // namespace
}  // namespace textio
