// Runs of the real Dot_Mend binary, as a user sees them: what it prints on
// standard output and standard error, the file that it writes, what it
// leaves alone on the disk, and its exit status, all byte for byte. These are
// the runs that need the real system; what the repair makes of each kind of
// line is tested over the in-memory host, in app/repair_pass_test.cc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "console_text.h"
#include "invocation.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using console_text::banner;
using console_text::summary;
using console_text::Trace;
using testing_run::Folder;
using testing_run::read_file;
using testing_run::run_dot_mend;
using testing_run::RunResult;
using testing_run::write_file;

// Every entry below `root` with its kind, content and mode, so that a run
// can be shown to have changed nothing on the disk.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string what;
    if (fs::is_symlink(status)) {
      what = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      what = "folder";
    } else if ((status.permissions() & fs::perms::owner_read) ==
               fs::perms::none) {
      // Only root may read it.
      what = "unreadable file of " +
             std::to_string(fs::file_size(entry.path())) + " bytes";
    } else {
      what = "file holding '" + read_file(entry.path().string()) + "'";
    }
    what += ", mode " + std::to_string(static_cast<int>(status.permissions()));
    entries[fs::relative(entry.path(), root).string()] = what;
  }
  return entries;
}

// An argument that begins with '@' names a path below the test's folder.
std::vector<std::string> resolve(const std::vector<std::string>& args,
                                 const std::string& folder) {
  std::vector<std::string> resolved;
  resolved.reserve(args.size());
  for (const auto& arg : args) {
    resolved.push_back(!arg.empty() && arg[0] == '@' ? folder + arg.substr(1)
                                                     : arg);
  }
  return resolved;
}

std::string physical_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

using console_text::kUsage;
const std::string kOpenFail =
    console_text::report_prefix(console_text::Failure::open);

// A small damaged post: one encoded line with a doubled leading dot.
constexpr char kPost[] =
    "=ybegin line=128 size=3 name=a.bin\r\n"
    "..Kx\r\n"
    "=yend size=3\r\n";

// --- The shipped example ---------------------------------------------------

TEST(EndToEnd, RepairsTheShippedExampleIntoItsRepairedForm) {
  const std::string examples = DOT_MEND_EXAMPLES;
  const std::string damaged = read_file(examples + "/damaged_post.txt");
  const std::string repaired = read_file(examples + "/repaired_post.txt");
  // The example only shows something when the repair changes it.
  ASSERT_NE(damaged, repaired);

  // Relative names, so that the run does not depend on where the sources lie.
  Folder folder;
  write_file(folder / "damaged_post.txt", damaged);
  const RunResult got =
      run_dot_mend(invocation::arguments({.input = "damaged_post.txt",
                                          .output = "repaired_post.txt"}),
                   folder.path());

  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(folder / "repaired_post.txt"), repaired);
  // Two blocks, 30 lines, four of them with a doubled dot inside a block.
  EXPECT_EQ(got.out, banner("damaged_post.txt", "repaired_post.txt") +
                         summary(2, 30, 4));
}

// --- An output file that exists already -----------------------------------

// The repair takes the place of all that the file held, also where it is
// shorter.
TEST(EndToEnd, AnOutputThatExistsHoldsOnlyTheRepairAfterwards) {
  struct Case {
    const char* name;
    std::string input;   // the file to fix
    std::string output;  // the repaired copy
    std::string report;  // standard output after the banner
  };
  const std::vector<Case> cases = {
      {"empty input", "", "", summary(0, 0, 0)},
      {"LF line ends", "=ybegin\n..a\nb\n=yend\n",
       "=ybegin\r\n.a\r\nb\r\n=yend\r\n",
       "\r\n    Part 1"
       "\r\n      Line     2:  Len: 4" +
           summary(1, 4, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.txt", c.input);
    write_file(folder / "out.txt", "stale text that must not stay\r\n");

    const RunResult got =
        run_dot_mend(invocation::arguments(app::Switch::debug), folder.path());

    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, banner("in.txt", "out.txt", Trace::on) + c.report);
    EXPECT_EQ(read_file(folder / "out.txt"), c.output);
    EXPECT_EQ(read_file(folder / "in.txt"), c.input);
  }
}

// --- The switch -------------------------------------------------------------

// Which command line picks which switch is tested over the fake host, in
// app/repair_run_test.cc; this run shows that main() hands the run its
// arguments, the third one included.
TEST(EndToEnd, MainHandsItsArgumentsToTheRun) {
  Folder folder;
  write_file(folder / "in.txt", "=ybegin\r\n..a\r\n=yend\r\n");

  const RunResult got =
      run_dot_mend({"in.txt", "out.txt", "-DeBuG"}, folder.path());

  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, banner("in.txt", "out.txt", Trace::on) +
                         "\r\n    Part 1"
                         "\r\n      Line     2:  Len: 4" +
                         summary(1, 3, 1));
  EXPECT_EQ(read_file(folder / "out.txt"), "=ybegin\r\n.a\r\n=yend\r\n");
}

// --- Usage ------------------------------------------------------------------

TEST(EndToEnd, FewerThanTwoNamesPrintUsageAndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in.txt"}, {"new.txt"}, {""}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "no arguments"
                              : "one argument '" + args[0] + "'");
    Folder folder;
    write_file(folder / "in.txt", kPost);
    const auto before = snapshot(folder.path());

    const RunResult got = run_dot_mend(args, folder.path());

    EXPECT_EQ(got.status, 30);
    EXPECT_EQ(got.out, kUsage);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// --- Files that cannot be opened -----------------------------------------

// The tool's own texts, for the causes that the system has none for.
constexpr char kNoName[] = "No file name given";
constexpr char kSharing[] = "File is already open in this program";

struct OpenFailCase {
  const char* name;
  std::function<void(const Folder&)> setup;  // in.txt exists already
  std::vector<std::string> args;
  const char* text;  // the reason after the prefix
};

void with_output(const Folder& folder) {
  write_file(folder / "out.txt", "earlier output\r\n");
}
void with_subfolder(const Folder& folder) {
  fs::create_directory(folder / "sub");
}
void nothing_more(const Folder& /*folder*/) {}

TEST(EndToEnd, FailedOpensReportOneLineAndChangeNothing) {
  const std::string far = [] {
    std::string name;
    while (name.size() < 600) name += "./";
    return name;
  }();
  const std::vector<OpenFailCase> cases = {
      {"missing input",
       nothing_more,
       {"missing.txt", "out.txt"},
       "No such file or directory"},
      {"missing input, output exists",
       with_output,
       {"missing.txt", "out.txt"},
       "No such file or directory"},
      {"input in a missing folder",
       with_output,
       {"nowhere/in.txt", "out.txt"},
       "No such file or directory"},
      {"input with a leading blank",
       with_output,
       {" in.txt", "out.txt"},
       "No such file or directory"},
      {"switch written first",
       nothing_more,
       {"-debug", "in.txt", "out.txt"},
       "No such file or directory"},
      {"input is a folder",
       with_subfolder,
       {"sub", "out.txt"},
       "Is a directory"},
      {"empty input name", with_output, {"", "out.txt"}, kNoName},
      {"empty input name, no output", nothing_more, {"", "out.txt"}, kNoName},
      {"input name of blanks only", with_output, {" \t ", "out.txt"}, kNoName},
      {"empty output name", nothing_more, {"in.txt", ""}, kNoName},
      {"output name of blanks only", nothing_more, {"in.txt", "  "}, kNoName},
      {"output in a missing folder",
       nothing_more,
       {"in.txt", "nowhere/out.txt"},
       "No such file or directory"},
      {"output is a folder",
       with_subfolder,
       {"in.txt", "sub"},
       "Is a directory"},
      {"input name longer than 511",
       with_output,
       {far + "in.txt", "out.txt"},
       "File name too long"},
      {"output name longer than 511",
       nothing_more,
       {"in.txt", far + "out.txt"},
       "File name too long"},
      {"output is the input, same name",
       nothing_more,
       {"in.txt", "in.txt"},
       kSharing},
      {"output is the input, with ./",
       nothing_more,
       {"in.txt", "./in.txt"},
       kSharing},
      {"output is the input, through sub/..",
       with_subfolder,
       {"in.txt", "sub/../in.txt"},
       kSharing},
      {"output is the input, absolute",
       nothing_more,
       {"in.txt", "@/in.txt"},
       kSharing},
      {"input absolute, output relative",
       nothing_more,
       {"@/in.txt", "in.txt"},
       kSharing},
      {"output is the input, trailing blanks",
       nothing_more,
       {"in.txt", "in.txt \t "},
       kSharing},
      {"output is a hard link to the input",
       [](const Folder& folder) {
         fs::create_hard_link(folder / "in.txt", folder / "hard.txt");
       },
       {"in.txt", "hard.txt"},
       kSharing},
      {"output is a symbolic link to the input",
       [](const Folder& folder) {
         fs::create_symlink("in.txt", folder / "soft.txt");
       },
       {"in.txt", "soft.txt"},
       kSharing},
      {"output through a linked folder",
       [](const Folder& folder) {
         fs::create_directory_symlink(".", folder / "here");
       },
       {"in.txt", "here/in.txt"},
       kSharing},
  };

  for (const OpenFailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.txt", kPost);
    c.setup(folder);
    const auto before = snapshot(folder.path());

    const RunResult got =
        run_dot_mend(resolve(c.args, folder.path()), folder.path());

    EXPECT_EQ(got.status, 11);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, kOpenFail + c.text + "\r\n");
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// --- Name length limits -----------------------------------------------------

// A name is refused when it, or its full name with the terminating zero
// byte, does not fit in 260 bytes. Repeated '/' count in the name itself
// but are folded in the full name.
TEST(EndToEnd, NamesAreMeasuredAgainstTheLimitOf260) {
  Folder root;
  const std::string base = physical_path(root.path());
  ASSERT_FALSE(base.empty());
  // A path of exactly `length` characters naming `file` in `folder`, made
  // longer with repeated '/', which the full name folds away.
  auto padded = [](const std::string& folder, const std::string& file,
                   std::size_t length) {
    return folder + std::string(length - folder.size() - file.size(), '/') +
           file;
  };
  // A folder below the root whose full name is exactly `length` characters.
  auto folder_of_length = [&](std::size_t length) {
    std::string path = base + "/" + std::string(length - base.size() - 1, 'd');
    fs::create_directories(path);
    return path;
  };
  ASSERT_LT(base.size() + 10, 240u) << "the temporary folder is too deep";

  struct Case {
    const char* name;
    std::string directory;  // where the run happens
    std::vector<std::string> args;
    bool works;
  };
  // "in.txt" is 6 characters and "out.txt" 7, each after a '/'.
  const std::vector<Case> cases = {
      {"output name of 259",
       base,
       {"in.txt", padded(base, "/out.txt", 259)},
       true},
      {"output name of 260",
       base,
       {"in.txt", padded(base, "/out.txt", 260)},
       false},
      {"input name of 259",
       base,
       {padded(base, "/in.txt", 259), "out.txt"},
       true},
      {"input name of 260",
       base,
       {padded(base, "/in.txt", 260), "out.txt"},
       false},
      {"full output name of 259",
       folder_of_length(259 - 8),
       {"in.txt", "out.txt"},
       true},
      {"full output name of 260",
       folder_of_length(260 - 8),
       {"in.txt", "out.txt"},
       false},
      {"full input name of 260",
       folder_of_length(260 - 7),
       {"in.txt", "out.txt"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(c.directory + "/out.txt");
    write_file(c.directory + "/in.txt", kPost);
    const RunResult got = run_dot_mend(c.args, c.directory);
    if (c.works) {
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(read_file(c.directory + "/out.txt"),
                "=ybegin line=128 size=3 name=a.bin\r\n"
                ".Kx\r\n"
                "=yend size=3\r\n");
    } else {
      EXPECT_EQ(got.status, 11);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err, "Dot_Mend - File open fail: File name too long\r\n");
      EXPECT_FALSE(fs::exists(c.directory + "/out.txt"));
    }
    EXPECT_EQ(read_file(c.directory + "/in.txt"), kPost);
  }
}

// --- Trailing blanks
// ----------------------------------------------------------

TEST(EndToEnd, TrailingBlanksOfNamesAreDroppedButShownInTheBanner) {
  Folder folder;
  write_file(folder / "in.txt", kPost);

  const RunResult got = run_dot_mend({"in.txt \t", "out.txt  "}, folder.path());

  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, banner("in.txt \t", "out.txt  ") + summary(1, 3, 1));
  EXPECT_EQ(read_file(folder / "out.txt"),
            "=ybegin line=128 size=3 name=a.bin\r\n"
            ".Kx\r\n"
            "=yend size=3\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.txt", "out.txt"}));
}

// --- Files that an unprivileged user may not use
// ------------------------------

// Runs `program` with `args` in `directory` as the user nobody, which only
// root can do; the wrapper, valgrind say, runs as that user too.
RunResult as_nobody(const std::string& program,
                    const std::vector<std::string>& args,
                    const std::string& directory) {
  std::vector<std::string> command = {"--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
  const std::vector<std::string> wrapper = testing_run::wrapper();
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return testing_run::run("/usr/bin/setpriv", command, directory);
}

// Root may write a read-only file, so as root these runs drop to the user
// nobody; as any other user they run as that user.
TEST(EndToEnd, FilesThatTheUserMayNotUseAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const Folder&)> setup;  // in.txt exists already
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"writable output, for comparison",
       [](const Folder& folder) {
         write_file(folder / "out.txt", "earlier output\r\n");
         fs::permissions(folder / "out.txt", fs::perms(0666));
       },
       {"in.txt", "out.txt"},
       0,
       ""},
      {"read-only output",
       [](const Folder& folder) {
         write_file(folder / "out.txt", "earlier output\r\n");
         fs::permissions(folder / "out.txt", fs::perms(0444));
       },
       {"in.txt", "out.txt"},
       11,
       "Dot_Mend - File open fail: Permission denied\r\n"},
      {"unreadable input",
       [](const Folder& folder) {
         fs::permissions(folder / "in.txt", fs::perms(0));
       },
       {"in.txt", "out.txt"},
       11,
       "Dot_Mend - File open fail: Permission denied\r\n"},
      {"output in a read-only folder",
       [](const Folder& folder) {
         fs::create_directory(folder / "sub");
         fs::permissions(folder / "sub", fs::perms(0555));
       },
       {"in.txt", "sub/out.txt"},
       11,
       "Dot_Mend - File open fail: Permission denied\r\n"},
  };

  const bool root = ::geteuid() == 0;
  // As root, the binary is copied where nobody may run it, wherever the
  // build is.
  Folder bin;
  const std::string dot_mend = bin / "Dot_Mend";
  if (root) {
    fs::permissions(bin.path(), fs::perms(0755));
    fs::copy_file(testing_run::binary(), dot_mend);
    fs::permissions(dot_mend, fs::perms(0755));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    fs::permissions(folder.path(), fs::perms(0777));
    write_file(folder / "in.txt", kPost);
    fs::permissions(folder / "in.txt", fs::perms(0644));
    c.setup(folder);
    const auto before = snapshot(folder.path());

    const RunResult got = root ? as_nobody(dot_mend, c.args, folder.path())
                               : run_dot_mend(c.args, folder.path());

    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(read_file(folder / "out.txt"),
                "=ybegin line=128 size=3 name=a.bin\r\n"
                ".Kx\r\n"
                "=yend size=3\r\n");
    } else {
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(snapshot(folder.path()), before);
    }
  }
}

// --- Outputs that are devices, and a failing input
// ----------------------------

// Each line goes to a device as soon as it is written, so on the full one the
// copy stops at the first line, which counts as processed but not as a part.
TEST(EndToEnd, FailedWritesEndWithStatus13AndTheSummary) {
  struct Case {
    const char* name;
    std::string input;
    const char* output;
    int status;
    std::string err;
    std::string counts;  // the summary that follows the banner
  };
  const std::string no_space =
      "Dot_Mend - File write fail: No space left on device\r\n";
  const std::vector<Case> cases = {
      {"full device, lines", kPost, "/dev/full", 13, no_space,
       summary(0, 1, 0)},
      {"full device, text without a line end", "abc", "/dev/full", 13, no_space,
       summary(0, 1, 0)},
      {"full device, nothing to write", "", "/dev/full", 0, "",
       summary(0, 0, 0)},
      {"null device", kPost, "/dev/null", 0, "", summary(1, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.txt", c.input);

    const RunResult got = run_dot_mend(
        invocation::arguments({.output = c.output}), folder.path());

    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, banner("in.txt", c.output) + c.counts);
    EXPECT_EQ(read_file(folder / "in.txt"), c.input);
  }
}

// The kernel refuses to read the unmapped first page of a process's memory,
// which makes an input that opens but cannot be read.
TEST(EndToEnd, FailedReadEndsWithStatus12AndTheSummary) {
  Folder folder;

  const RunResult got = run_dot_mend(
      invocation::arguments({.input = "/proc/self/mem"}), folder.path());

  EXPECT_EQ(got.status, 12);
  EXPECT_EQ(got.err, "Dot_Mend - File read fail: Input/output error\r\n");
  EXPECT_EQ(got.out, banner("/proc/self/mem", "out.txt") + summary(0, 0, 0));
  EXPECT_EQ(read_file(folder / "out.txt"), "");
}

}  // namespace
