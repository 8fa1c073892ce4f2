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
using win32_test::Console;
using win32_test::Folder;
using win32_test::Handles;
using win32_test::Input;
using win32_test::launch;
using win32_test::Launched;
using win32_test::PipeEnd;
using win32_test::PipeFeed;
using win32_test::PipeMode;
using win32_test::PipeSink;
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
                  "\r\n    Part 1: " + c.verdict + "  'clean.bin'" +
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

// The limit of 260 counts the name as given in bytes of UTF-8, as on
// Linux, and the full name that Windows forms in UTF-16 units, as Windows
// counts its own limit: a full name of Cyrillic letters may hold more than
// 260 bytes.
TEST(WindowsBinary, TheFullNameCountsUtf16UnitsAndTheNameBytes) {
  const std::wstring folder_name(100, L'\x0434');  // 100 times д
  const std::wstring name(120, L'\x0434');         // 240 bytes of UTF-8
  Folder folder;
  const std::wstring inner = folder / folder_name;
  ASSERT_NE(CreateDirectoryW(inner.c_str(), nullptr), 0);
  write_file(inner + L"\\" + name, "text\n");
  const std::wstring full = inner + L"\\" + name;
  ASSERT_LT(full.size(), 260u);
  ASSERT_GT(utf8(full).size(), 260u);

  const Launched runs = launch(kBinary, {utf8(name), "out.txt"}, inner);
  EXPECT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(read_file(inner + L"\\out.txt"), "text\r\n");

  // 130 letters are 260 bytes, and 130 units beside the folder's.
  const Launched refused = launch(
      kBinary, {utf8(std::wstring(130, L'\x0434')), "out2.txt"}, folder.path());
  EXPECT_EQ(refused.status, 11);
  EXPECT_EQ(refused.err, "Dot_Mend - File open fail: File name too long\r\n");
  EXPECT_EQ(read_file(folder / L"out2.txt"), "<missing>");
}

// The input through a pipe that the launcher serves: read to its end, which
// Windows reports as a broken pipe.
TEST(WindowsBinary, ReadsAPipeToItsEnd) {
  const std::string damaged = read_file(kExamples + L"\\damaged_post.txt");
  const std::string repaired = read_file(kExamples + L"\\repaired_post.txt");
  Folder folder;
  const std::wstring pipe =
      L"\\\\.\\pipe\\dot_mend_" + std::to_wstring(GetCurrentProcessId());
  const win32_test::PipeFeed feed{pipe, {damaged}};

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

// A pipe name of this test process alone.
std::wstring pipe_name(const std::wstring& what) {
  return L"\\\\.\\pipe\\dot_mend_" + what + L"_" +
         std::to_wstring(GetCurrentProcessId());
}

// Large texts compare without printing them whole.
testing::AssertionResult same_bytes(const std::string& got,
                                    const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return testing::AssertionFailure()
         << got.size() << " bytes where " << want.size()
         << " were due; the first difference at byte " << at;
}

// The post that the pipe cases send: 8 blocks of the output's buffer, and
// what the Linux build makes of it (the clean block, as the Linux run of
// the same generator is checked to give).
const yenc_post::DottedBlock kBlock = yenc_post::dotted_block(400);

// A console handle that appends to the input (cmd's "2>>in.txt" and
// ">>in.txt 2>&1") holds it for writing, so the input's open meets a
// sharing violation: refused, and the report is not written into the
// input. A file that another program holds is refused in its own words.
TEST(WindowsBinary, AnInputThatAConsoleHandleAppendsToKeepsEveryByte) {
  const std::string input = "=ybegin\n..x\n=yend\n";
  const struct {
    const char* name;
    bool both;
    bool held_by_launcher;
    std::string err;
  } cases[] = {
      {"2>>in.txt", false, false, ""},
      {">>in.txt 2>&1", true, false, ""},
      {"held by another program", false, true,
       "Dot_Mend - File open fail: File is open in another program\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / L"in.txt", input);
    Handles handles;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held_by_launcher) {
      held = CreateFileW((folder / L"in.txt").c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    } else {
      handles.append_to = folder / L"in.txt";
      handles.both = c.both;
    }
    const Launched got =
        launch(kBinary, {"in.txt", "out.txt"}, folder.path(), handles);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(got.status, 11);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(read_file(folder / L"in.txt"), input);
    EXPECT_EQ(read_file(folder / L"out.txt"), "<missing>");
  }
}

// ReadFile's successful read of 0 bytes on a pipe is a write of 0 bytes at
// the other end, in either mode; the pipe ends where its server closes it
// or disconnects (write, FlushFileBuffers, DisconnectNamedPipe).
TEST(WindowsBinary, APipeEndsOnlyWhereItsServerEndsIt) {
  const std::string& post = kBlock.stuffed;
  const std::string head = post.substr(0, 4092);
  const std::string tail = post.substr(4092);
  const struct {
    const char* name;
    PipeMode mode;
    std::vector<std::string> pieces;
    PipeEnd end;
  } cases[] = {
      {"message mode, an empty message",
       PipeMode::message,
       {head, "", tail},
       PipeEnd::close},
      {"byte mode, an empty write",
       PipeMode::byte,
       {head, "", tail},
       PipeEnd::close},
      {"disconnected", PipeMode::byte, {post}, PipeEnd::disconnect},
      {"message mode, disconnected",
       PipeMode::message,
       {head, "", tail},
       PipeEnd::disconnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    Handles handles;
    handles.feeds.push_back(
        PipeFeed{pipe_name(L"feed"), c.pieces, c.mode, c.end});
    const std::string pipe = utf8(handles.feeds[0].name);
    const Launched got =
        launch(kBinary, {pipe, "out.txt"}, folder.path(), handles);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, banner(pipe, "out.txt") + summary(1, 402, 400));
    EXPECT_TRUE(same_bytes(read_file(folder / L"out.txt"), kBlock.clean));
  }
}

// Each pipe and device is an object of its own: a named pipe is not the
// pipe of a console handle, nor another named pipe, and the null device is
// not the console. (The same object under two handles stays refused; no
// name opens it, and the host's own test shows it.)
TEST(WindowsBinary, PipesAndDevicesAreTheFilesTheyAre) {
  const struct {
    const char* name;
    Console console;
    Input input;
    bool feed;
    bool sink;
    const char* output;  // when there is no sink
  } cases[] = {
      {"pipe input, console pipes", Console::pipes, Input::null, true, false,
       "out.txt"},
      {"pipe output, console pipes", Console::pipes, Input::null, false, true,
       nullptr},
      {"pipe output, standard input a pipe", Console::files, Input::pipe, false,
       true, nullptr},
      {"two named pipes", Console::pipes, Input::pipe, true, true, nullptr},
      {"pipe input, output NUL", Console::files, Input::null, true, false,
       "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / L"in.txt", kBlock.stuffed);
    Handles handles;
    handles.console = c.console;
    handles.input = c.input;
    std::string input = "in.txt";
    std::string output = c.output != nullptr ? c.output : "";
    if (c.feed) {
      handles.feeds.push_back(PipeFeed{pipe_name(L"in"), {kBlock.stuffed}});
      input = utf8(handles.feeds[0].name);
    }
    if (c.sink) {
      handles.sinks.push_back(PipeSink{pipe_name(L"out")});
      output = utf8(handles.sinks[0].name);
    }
    const Launched got =
        launch(kBinary, {input, output}, folder.path(), handles);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, banner(input, output) + summary(1, 402, 400));
    if (c.sink) {
      EXPECT_TRUE(same_bytes(got.sunk[0], kBlock.clean));
    } else if (output == "out.txt") {
      EXPECT_TRUE(same_bytes(read_file(folder / L"out.txt"), kBlock.clean));
    }
    EXPECT_TRUE(same_bytes(read_file(folder / L"in.txt"), kBlock.stuffed));
  }
}

// -verify through named pipes: the temporary file keeps each block until
// it is decided, so that a block saved clean, larger than the file's
// buffer, which the run first takes for stuffed, comes out as read from a
// pipe, into a pipe and through both, as from a file to a file.
TEST(WindowsBinary, ChecksBlocksThroughPipesAsFileToFile) {
  const yenc_post::DottedBlock block = yenc_post::dotted_block(8000);
  const struct {
    const char* name;
    bool feed;
    bool sink;
  } cases[] = {{"from a pipe", true, false},
               {"into a pipe", false, true},
               {"through both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / L"in.txt", block.clean);
    Handles handles;
    std::string input = "in.txt";
    std::string output = "out.txt";
    if (c.feed) {
      handles.feeds.push_back(PipeFeed{pipe_name(L"in"), {block.clean}});
      input = utf8(handles.feeds[0].name);
    }
    if (c.sink) {
      handles.sinks.push_back(PipeSink{pipe_name(L"out")});
      output = utf8(handles.sinks[0].name);
    }
    const Launched got =
        launch(kBinary, {input, output, "-verify"}, folder.path(), handles);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, console_text::checked_banner(input, output) +
                           "\r\n    Part 1: kept as read  'clean.bin'" +
                           console_text::checked_summary(1, 8002, 0, 1, 0));
    EXPECT_TRUE(same_bytes(
        c.sink ? got.sunk[0] : read_file(folder / L"out.txt"), block.clean));
  }
}

// An output pipe whose server disconnects is a broken pipe, as on Linux.
TEST(WindowsBinary, AnOutputPipeThatIsDisconnectedIsABrokenPipe) {
  Folder folder;
  write_file(folder / L"in.txt", kBlock.stuffed);
  Handles handles;
  handles.sinks.push_back(PipeSink{pipe_name(L"cut"), 4096});
  const std::string output = utf8(handles.sinks[0].name);

  const Launched got =
      launch(kBinary, {"in.txt", output}, folder.path(), handles);

  EXPECT_EQ(got.status, 13);
  EXPECT_EQ(got.err, "Dot_Mend - File write fail: Broken pipe\r\n");
  EXPECT_TRUE(
      same_bytes(got.sunk[0], kBlock.clean.substr(0, got.sunk[0].size())));
  EXPECT_GE(got.sunk[0].size(), 4096u);
  EXPECT_TRUE(same_bytes(read_file(folder / L"in.txt"), kBlock.stuffed));
}

// A name whose UTF-16 holds a surrogate without its pair names no file
// that UTF-8 can name: it is refused before anything is opened, and never
// taken for the name with U+FFFD in its place.
TEST(WindowsBinary, ANameWithALoneSurrogateIsRefused) {
  const std::string report =
      "Dot_Mend - File open fail: Invalid or incomplete multibyte or wide "
      "character\r\n";
  const struct {
    const char* name;
    std::vector<std::wstring> args;
  } cases[] = {
      {"input", {L"a\xd800.txt", L"out1.txt"}},
      {"output", {L"in.txt", L"out\xdc00.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / L"in.txt", "=ybegin\n..x\n=yend\n");
    write_file(folder / L"a\xfffd.txt", "another file\n");
    const Launched got =
        win32_test::launch_wide(kBinary, c.args, folder.path(), Handles{});
    EXPECT_EQ(got.status, 11);
    EXPECT_EQ(got.err, report);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(folder / L"out1.txt"), "<missing>");
    EXPECT_EQ(read_file(folder / L"out\xfffd.txt"), "<missing>");
    EXPECT_EQ(read_file(folder / L"a\xfffd.txt"), "another file\n");
  }
}

// Reports in the words of what happened on Windows: a name that Windows
// does not allow, and an output that another program maps into memory.
TEST(WindowsBinary, WindowsFailuresAreReportedInTheirOwnWords) {
  Folder folder;
  write_file(folder / L"in.txt", "=ybegin\n..x\n=yend\n");
  write_file(folder / L"mapped.txt", "mapped");
  // Read access alone, which the output's share mode admits.
  HANDLE file = CreateFileW((folder / L"mapped.txt").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE mapping =
      CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  const struct {
    std::string input;
    std::string output;
    std::string reason;
  } cases[] = {
      {"in*.txt", "out.txt", "Invalid argument"},
      {"in.txt", "out|.txt", "Invalid argument"},
      {"in.txt", "mapped.txt", "File is mapped into memory by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " " + c.output);
    const Launched got = launch(kBinary, {c.input, c.output}, folder.path());
    EXPECT_EQ(got.status, 11);
    EXPECT_EQ(got.err, "Dot_Mend - File open fail: " + c.reason + "\r\n");
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(read_file(folder / L"mapped.txt"), "mapped");
  EXPECT_EQ(read_file(folder / L"in.txt"), "=ybegin\n..x\n=yend\n");
}

}  // namespace
