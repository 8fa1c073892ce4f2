// The Windows executable as a Windows parent starts it: with handles that
// the launcher creates, in a folder of its own. Under wine, which is not
// Windows, some cases show less; each says so.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "console_text.h"
#include "win32_folder.h"
#include "win32_launch.h"
#include "yenc_post.h"

namespace {

using console_text::banner;
using console_text::summary;
using win32_test::Folder;
using win32_test::launch;
using win32_test::Launched;
using win32_test::read_file;
using win32_test::utf8;
using win32_test::wide;
using win32_test::write_file;

// A cross build names its files by their Linux paths, which wine shows on
// drive Z:.
std::wstring windows_path(const std::string& path) {
  std::wstring out = wide(path);
  if (out.empty() || out.front() != L'/') return out;
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + out;
}

const std::wstring kBinary = windows_path(DOT_MEND_BINARY);
const std::wstring kExamples = windows_path(DOT_MEND_EXAMPLES);

const std::string kUsage =
    "\r\nError - Syntax error in entry"
    "\r\n      - Dot_Mend file_to_fix output_file [-debug]";
const std::string kSharing =
    "Dot_Mend - File open fail: File is already open in this program\r\n";

TEST(WindowsBinary, RepairsTheExamplePostByteForByte) {
  const std::string damaged = read_file(kExamples + L"\\damaged_post.txt");
  const std::string repaired = read_file(kExamples + L"\\repaired_post.txt");
  ASSERT_NE(damaged, repaired);
  Folder folder;
  write_file(folder / L"damaged_post.txt", damaged);

  const Launched got =
      launch(kBinary, {"damaged_post.txt", "repaired_post.txt"}, folder.path());

  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, banner("damaged_post.txt", "repaired_post.txt") +
                         summary(2, 30, 4));
  EXPECT_EQ(read_file(folder / L"repaired_post.txt"), repaired);
}

// A block saved clean whose lines begin with two dots, larger than the
// output's buffer, and its stuffed form: with -verify the Windows host goes
// back in both files to write the clean block as read.
TEST(WindowsBinary, ChecksTheBlocksAndGoesBackOverACleanOne) {
  const yenc_post::DottedBlock block = yenc_post::dotted_block(100);
  const std::string& clean = block.clean;
  const std::string& stuffed = block.stuffed;
  const struct {
    const char* name;
    std::string input;
    const char* verdict;
    int fixed;
  } cases[] = {{"saved clean", clean, "kept as read", 0},
               {"saved stuffed", stuffed, "verified", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / L"in.txt", c.input);
    const Launched got =
        launch(kBinary, {"in.txt", "out.txt", "-verify"}, folder.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out,
              console_text::checked_banner("in.txt", "out.txt") +
                  "\r\n    Part 1: " + c.verdict +
                  console_text::checked_summary(1, 102, c.fixed, 1, 0));
    EXPECT_EQ(read_file(folder / L"out.txt"), clean);
  }
}

TEST(WindowsBinary, WithoutArgumentsShowsTheUsage) {
  Folder folder;
  const Launched got = launch(kBinary, {}, folder.path());
  EXPECT_EQ(got.status, 30);
  EXPECT_EQ(got.out, kUsage);
  EXPECT_EQ(got.err, "");
}

// Names as the command line gives them: the wide command line reaches the
// run as UTF-8, and the files are found under those names.
TEST(WindowsBinary, NamesOutsideTheAnsiCodePageWork) {
  Folder folder;
  const std::string input = "\xd0\xbf\xd0\xbe\xd1\x81\xd1\x82.txt";  // пост
  const std::string output = "\xe4\xbf\xae\xe5\xa4\x8d.txt";         // 修复
  write_file(folder / wide(input), "text\n");

  const Launched got = launch(kBinary, {input, output}, folder.path());

  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, banner(input, output) + summary(0, 1, 0));
  EXPECT_EQ(read_file(folder / wide(output)), "text\r\n");
}

// Each open that fails: status 11, one line on standard error, nothing on
// standard output, and the input as it was.
struct OpenCase {
  const char* what;
  std::vector<std::string> args;  // "{dir}" is the test's folder
  std::string err;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.what; }

class OpenFailure : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, IsReportedAndLeavesTheInput) {
  Folder folder;
  write_file(folder / L"in.txt", "=ybegin\n..x\n=yend\n");
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    const std::size_t at = arg.find("{dir}");
    if (at != std::string::npos) arg.replace(at, 5, utf8(folder.path()));
  }

  const Launched got = launch(kBinary, args, folder.path());

  EXPECT_EQ(got.status, 11);
  EXPECT_EQ(got.err, GetParam().err);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(read_file(folder / L"in.txt"), "=ybegin\n..x\n=yend\n");
}

const std::string kMissing =
    "Dot_Mend - File open fail: No such file or directory\r\n";

INSTANTIATE_TEST_SUITE_P(
    WindowsBinary, OpenFailure,
    testing::Values(
        OpenCase{"missing_input", {"missing.txt", "out.txt"}, kMissing},
        OpenCase{"missing_folder", {"no\\in.txt", "out.txt"}, kMissing},
        OpenCase{
            "output_in_missing_folder", {"in.txt", "no\\out.txt"}, kMissing},
        OpenCase{"input_is_a_folder",
                 {".", "out.txt"},
                 "Dot_Mend - File open fail: Is a directory\r\n"},
        // The output is the input under another name: the share mode of the
        // input refuses the writer.
        OpenCase{"dot_backslash", {"in.txt", ".\\in.txt"}, kSharing},
        OpenCase{"dot_slash", {"in.txt", "./in.txt"}, kSharing},
        OpenCase{"upper_case", {"in.txt", "IN.TXT"}, kSharing},
        OpenCase{"full_name", {"in.txt", "{dir}\\in.txt"}, kSharing},
        // The full name must stay below 260: Windows forms it, and an
        // absolute name is not counted onto the current folder.
        OpenCase{"full_name_too_long",
                 {std::string(230, 'a'), "out.txt"},
                 "Dot_Mend - File open fail: File name too long\r\n"},
        OpenCase{"long_absolute_name",
                 {"C:\\" + std::string(230, 'a'), "out.txt"},
                 kMissing}),
    [](const testing::TestParamInfo<OpenCase>& param) {
      return std::string(param.param.what);
    });

// The input through a pipe that the launcher serves: read to its end, which
// Windows reports as a broken pipe.
TEST(WindowsBinary, ReadsAPipeToItsEnd) {
  const std::string damaged = read_file(kExamples + L"\\damaged_post.txt");
  const std::string repaired = read_file(kExamples + L"\\repaired_post.txt");
  Folder folder;
  const std::wstring pipe =
      L"\\\\.\\pipe\\dot_mend_" + std::to_wstring(GetCurrentProcessId());
  const win32_test::PipeFeed feed{pipe, damaged};

  const Launched got =
      launch(kBinary, {utf8(pipe), "repaired_post.txt"}, folder.path(), &feed);

  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            banner(utf8(pipe), "repaired_post.txt") + summary(2, 30, 4));
  EXPECT_EQ(read_file(folder / L"repaired_post.txt"), repaired);
}

// A full disk fails the output's write: status 13. Wine reports a short
// write on a full file system as a success, so the full disk here is Linux's
// /dev/full on drive Z:, which fails every write; Windows has no such device.
TEST(WindowsBinary, AFullDiskFailsTheWrite) {
  if (!win32_test::under_wine()) GTEST_SKIP() << "needs Linux's /dev/full";
  Folder folder;
  write_file(folder / L"in.txt", "=ybegin\n..x\n=yend\n");

  const Launched got =
      launch(kBinary, {"in.txt", "Z:\\dev\\full"}, folder.path());

  EXPECT_EQ(got.status, 13);
  EXPECT_EQ(got.err, "Dot_Mend - File write fail: No space left on device\r\n");
}

}  // namespace
