// Runs of the real binary on one file seen through two mounts: overlayfs
// shows a file of its upper or lower folder, bindfs a folder under another
// path, a mergerfs pool the files of its branches, each under a device
// number of its own. The output is never the input by another path: such a
// run is refused with the sharing conflict and the file keeps every byte;
// another file of the same size stays a usable output, and so does a new
// file on the mount beside the file that standard output writes.
//
// The mounts are made as root, or else in a user and mount namespace of
// their own (`unshare -rm`); where neither can make one, the case says so and
// is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console_text.h"
#include "invocation.h"
#include "run_binary.h"

namespace {

using testing_run::Folder;
using testing_run::read_file;
using testing_run::RunResult;
using testing_run::write_file;

const std::string kPost =
    "=ybegin line=128 size=3 name=a.bin\r\n..Kx\r\n=yend size=3\r\n";
const std::string kRepaired =
    "=ybegin line=128 size=3 name=a.bin\r\n.Kx\r\n=yend size=3\r\n";
using console_text::kSharingReport;
constexpr int kNoMount = 77;

// Quotes a word for sh.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct MountCase {
  const char* name;
  std::vector<std::string> folders;  // made below the test's folder
  std::string mount;                 // sh commands, run in the test's folder
  std::string unmount;
  std::string file;   // where the post is written before the mount
  std::string input;  // the names the run gets
  std::string output;
  bool refused;
  std::string prepare = "true";      // sh commands, run once mounted
  std::string result = "other.txt";  // where a run that is not refused writes
  std::string runner{};  // a command that runs the binary's command line
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class OneFileTwoMounts : public ::testing::TestWithParam<MountCase> {};

// The wrapper's words, if any, and the binary, quoted for sh.
std::string binary_words() {
  std::string words;
  for (const std::string& word : testing_run::wrapper()) {
    words += quoted(word) + " ";
  }
  return words + quoted(testing_run::binary());
}

// Runs `script` in `folder` once `mount` has made the mount there: as root,
// or in a user and mount namespace. Status kNoMount where the mount fails.
RunResult in_mount(const Folder& folder, const std::string& mount,
                   const std::string& script) {
  const std::string whole = "cd " + quoted(folder.path()) + " || exit 1\n" +
                            mount + " || exit " + std::to_string(kNoMount) +
                            "\n" + script;
  return ::geteuid() == 0 ? testing_run::run("/bin/sh", {"-c", whole})
                          : testing_run::run("/usr/bin/unshare",
                                             {"-rm", "/bin/sh", "-c", whole});
}

TEST_P(OneFileTwoMounts, IsNeverItsOwnOutput) {
  const MountCase& c = GetParam();
  Folder folder;
  for (const std::string& name : c.folders) {
    ASSERT_EQ(::mkdir((folder / name).c_str(), 0755), 0) << name;
  }
  write_file(folder / c.file, kPost);
  // A different file of the same size, changed an hour earlier: two files
  // written in a row may well show one time, to the nanosecond.
  write_file(folder / "other.txt", std::string(kPost.size(), 'x'));
  const auto post_time = std::filesystem::last_write_time(folder / c.file);
  std::filesystem::last_write_time(folder / "other.txt",
                                   post_time - std::chrono::hours(1));

  std::string run = c.runner + " " + binary_words();
  for (const std::string& arg :
       invocation::arguments({.input = c.input, .output = c.output})) {
    run += ' ';
    run += quoted(arg);
  }
  // The run's own output and status go to files; what the script prints
  // is the mount's, for a skip message.
  const RunResult shell = in_mount(folder, c.mount,
                                   c.prepare + " || exit 1\n" + run +
                                       " >run.out 2>run.err\n"
                                       "echo $? >run.status\n" +
                                       c.unmount + "\n");
  if (shell.status == kNoMount) {
    GTEST_SKIP() << "no such mount can be made here: " << shell.err;
  }
  ASSERT_EQ(shell.status, 0) << shell.err;

  const int status = std::stoi(read_file(folder / "run.status"));
  if (c.refused) {
    EXPECT_EQ(status, 11);
    EXPECT_EQ(read_file(folder / "run.err"), kSharingReport);
    EXPECT_EQ(read_file(folder / "run.out"), "");
  } else {
    EXPECT_EQ(status, 0) << read_file(folder / "run.err");
    EXPECT_EQ(read_file(folder / c.result), kRepaired);
  }
  EXPECT_EQ(read_file(folder / c.file), kPost);
}

const char kOverlay[] =
    "mount -t overlay overlay -o "
    "lowerdir=lower,upperdir=upper,workdir=work merged";
const std::vector<std::string> kOverlayFolders = {"lower", "upper", "work",
                                                  "merged"};

INSTANTIATE_TEST_SUITE_P(
    Mounts, OneFileTwoMounts,
    ::testing::Values(MountCase{"OverlayOntoItsUpperFile", kOverlayFolders,
                                kOverlay, "umount merged", "upper/post.txt",
                                "merged/post.txt", "upper/post.txt", true},
                      MountCase{"UpperFileOntoTheOverlay", kOverlayFolders,
                                kOverlay, "umount merged", "upper/post.txt",
                                "upper/post.txt", "merged/post.txt", true},
                      MountCase{"OverlayOntoItsLowerFile", kOverlayFolders,
                                kOverlay, "umount merged", "lower/post.txt",
                                "merged/post.txt", "lower/post.txt", true},
                      MountCase{"LowerFileOntoTheOverlay", kOverlayFolders,
                                kOverlay, "umount merged", "lower/post.txt",
                                "lower/post.txt", "merged/post.txt", true},
                      MountCase{"OverlayOntoAnotherFile", kOverlayFolders,
                                kOverlay, "umount merged", "upper/post.txt",
                                "merged/post.txt", "other.txt", false},
                      MountCase{"BindfsViewOntoItsFolder",
                                {"src", "view"},
                                "bindfs src view",
                                "fusermount -u view",
                                "src/post.txt",
                                "view/post.txt",
                                "src/post.txt",
                                true},
                      MountCase{"FolderOntoItsBindfsView",
                                {"src", "view"},
                                "bindfs src view",
                                "fusermount -u view",
                                "src/post.txt",
                                "src/post.txt",
                                "view/post.txt",
                                true},
                      MountCase{"BindfsViewOntoAnotherFile",
                                {"src", "view"},
                                "bindfs src view",
                                "fusermount -u view",
                                "src/post.txt",
                                "view/post.txt",
                                "other.txt",
                                false},
                      MountCase{"PoolOntoItsBranch",
                                {"a", "pool"},
                                "mergerfs a pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "pool/post.txt",
                                "a/post.txt",
                                true},
                      MountCase{"BranchOntoItsPool",
                                {"a", "pool"},
                                "mergerfs a pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "a/post.txt",
                                "pool/post.txt",
                                true},
                      // Same size, another time of change: another file.
                      MountCase{"PoolOntoAnotherFileOfTheSameSize",
                                {"a", "pool"},
                                "mergerfs a pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "pool/post.txt",
                                "other.txt",
                                false},
                      // The pool keeps the time of change it has shown
                      // for a second; the branch file is rewritten with
                      // the same bytes in that second. Both ways round:
                      // the pool's name may be the input or the output.
                      MountCase{"InputRewrittenInItsBranchOntoThePool",
                                {"a", "b", "pool"},
                                "mergerfs a:b pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "a/post.txt",
                                "pool/post.txt",
                                true,
                                "stat pool/post.txt >/dev/null && "
                                "cp a/post.txt kept.txt && echo x >a/post.txt "
                                "&& cp kept.txt a/post.txt"},
                      MountCase{"PoolOntoItsBranchFileRewritten",
                                {"a", "b", "pool"},
                                "mergerfs a:b pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "pool/post.txt",
                                "a/post.txt",
                                true,
                                "stat pool/post.txt >/dev/null && "
                                "cp a/post.txt kept.txt && echo x >a/post.txt "
                                "&& cp kept.txt a/post.txt"},
                      // A pool that names no branch file: its cached
                      // time of change is asked for again.
                      MountCase{"UnnamingPoolOntoItsBranchFileRewritten",
                                {"a", "b", "pool"},
                                "mergerfs -o xattr=nosys a:b pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "pool/post.txt",
                                "a/post.txt",
                                true,
                                "stat pool/post.txt >/dev/null && "
                                "cp a/post.txt kept.txt && echo x >a/post.txt "
                                "&& cp kept.txt a/post.txt"},
                      MountCase{"BranchFileRewrittenOntoAnUnnamingPool",
                                {"a", "b", "pool"},
                                "mergerfs -o xattr=nosys a:b pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "a/post.txt",
                                "pool/post.txt",
                                true,
                                "stat pool/post.txt >/dev/null && "
                                "cp a/post.txt kept.txt && echo x >a/post.txt "
                                "&& cp kept.txt a/post.txt"},
                      // The pool names its branch file as its own mount
                      // namespace has it; in the run's, another file has
                      // that name, and the branch file another one.
                      MountCase{"BranchFileUnderAnotherNameOntoThePool",
                                {"a", "a2", "pool"},
                                "mergerfs a pool && mount --bind a a2",
                                "umount a2 && fusermount -u pool",
                                "a/post.txt",
                                "a2/post.txt",
                                "pool/post.txt",
                                true,
                                "true",
                                "",
                                "unshare -m sh -c 'mount -t tmpfs tmpfs a && "
                                "echo x >a/post.txt && exec \"$@\"' sh"},
                      // A branch on bindfs: the pool's name is of a
                      // file that bindfs numbers.
                      MountCase{"PoolOverBindfsOntoTheFolderBeneath",
                                {"src", "view", "pool"},
                                "bindfs src view && mergerfs view pool",
                                "fusermount -u pool && fusermount -u view",
                                "src/post.txt",
                                "pool/post.txt",
                                "src/post.txt",
                                true},
                      // A pool numbers each name of a file on its own.
                      MountCase{"PoolOntoAHardLinkInThePool",
                                {"a", "pool"},
                                "mergerfs a pool",
                                "fusermount -u pool",
                                "a/post.txt",
                                "pool/post.txt",
                                "pool/link.txt",
                                true,
                                "ln a/post.txt a/link.txt"}),
    [](const ::testing::TestParamInfo<MountCase>& param) {
      return std::string(param.param.name);
    });

// A run whose output is a file on the mount while standard output writes
// into a file beside it: two files that often show one size and one time
// of change, as both are empty and made in one tick of the clock.
struct LogCase {
  const char* name;
  std::vector<std::string> folders;  // made below the test's folder
  std::string mount;                 // sh commands, run in the test's folder
  std::string unmount;
  std::string prepare;   // sh commands before run $i
  std::string output;    // the output's name in run $i
  std::string log;       // standard output's redirection in run $i
  std::string result;    // where the output of run $i lies, once unmounted
  std::string log_file;  // where standard output of run $i lies
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class OutputBesideTheLog : public ::testing::TestWithParam<LogCase> {};

// The output and the log are two files in every run.
TEST_P(OutputBesideTheLog, IsNeverTakenForTheLog) {
  constexpr int kRuns = 20;
  const LogCase& c = GetParam();
  Folder folder;
  for (const std::string& name : c.folders) {
    ASSERT_EQ(::mkdir((folder / name).c_str(), 0755), 0) << name;
  }
  write_file(folder / "post.txt", kPost);
  const std::string run =
      binary_words() + " post.txt " + c.output + " " + c.log + " 2>run$i.err";
  const RunResult shell = in_mount(
      folder, c.mount,
      "i=0\nwhile [ $i -lt " + std::to_string(kRuns) +
          " ]; do\n  i=$((i + 1))\n  " + c.prepare + " || exit 1\n  " + run +
          "\n  echo $? >run$i.status\ndone\n" + c.unmount + "\n");
  if (shell.status == kNoMount) {
    GTEST_SKIP() << "no such mount can be made here: " << shell.err;
  }
  ASSERT_EQ(shell.status, 0) << shell.err;

  for (int i = 1; i <= kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    // The names of run $i.
    const auto name = [i](std::string text) {
      const std::size_t at = text.find("$i");
      return text.replace(at, 2, std::to_string(i));
    };
    const std::string output = name(c.output);
    EXPECT_EQ(read_file(folder / name("run$i.status")), "0\n");
    EXPECT_EQ(read_file(folder / name("run$i.err")), "");
    EXPECT_EQ(read_file(folder / name(c.log_file)),
              console_text::banner("post.txt", output) +
                  console_text::summary(1, 3, 1));
    EXPECT_EQ(read_file(folder / name(c.result)), kRepaired);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, OutputBesideTheLog,
    ::testing::Values(LogCase{"NewOutputOnBindfs",
                              {"src", "view"},
                              "bindfs src view",
                              "fusermount -u view",
                              "true",
                              "view/new$i.txt",
                              ">run$i.log",
                              "src/new$i.txt",
                              "run$i.log"},
                      LogCase{"NewOutputInAPoolLogInItsBranch",
                              {"a", "pool"},
                              "mergerfs a pool",
                              "fusermount -u pool",
                              "true",
                              "pool/new$i.txt",
                              ">a/run$i.log",
                              "a/new$i.txt",
                              "a/run$i.log"},
                      LogCase{"NewOutputOnTheOverlay", kOverlayFolders,
                              kOverlay, "umount merged", "true",
                              "merged/new$i.txt", ">run$i.log",
                              "upper/new$i.txt", "run$i.log"},
                      // An existing output, not one that the run makes: which
                      // file it is is the pool's to say.
                      LogCase{"EmptyOutputInAPoolOfTheLogsTime",
                              {"a", "pool"},
                              "mergerfs a pool",
                              "fusermount -u pool",
                              ": >a/run$i.log && : >a/old$i.txt && "
                              "touch -r a/run$i.log a/old$i.txt",
                              "pool/old$i.txt",
                              ">>a/run$i.log",
                              "a/old$i.txt",
                              "a/run$i.log"}),
    [](const ::testing::TestParamInfo<LogCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
