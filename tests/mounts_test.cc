// Runs of the real binary on one file seen through two mounts: overlayfs
// shows a file of its upper or lower folder, bindfs a folder under another
// path, a mergerfs pool the files of its branches, each under a device
// number of its own. The output is never the input by another path: such a
// run is refused with the sharing conflict and the file keeps every byte;
// another file of the same size stays a usable output.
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
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class OneFileTwoMounts : public ::testing::TestWithParam<MountCase> {};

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

  std::string run;
  for (const std::string& word : testing_run::wrapper()) {
    run += quoted(word) + " ";
  }
  run += quoted(testing_run::binary());
  for (const std::string& arg :
       invocation::arguments({.input = c.input, .output = c.output})) {
    run += ' ';
    run += quoted(arg);
  }
  // The run's own output and status go to files; what the script prints
  // is the mount's, for a skip message.
  const std::string script = "cd " + quoted(folder.path()) + " || exit 1\n" +
                             c.mount + " || exit " + std::to_string(kNoMount) +
                             "\n" + run +
                             " >run.out 2>run.err\n"
                             "echo $? >run.status\n" +
                             c.unmount + "\n";
  const bool root = ::geteuid() == 0;
  const RunResult shell =
      root ? testing_run::run("/bin/sh", {"-c", script})
           : testing_run::run("/usr/bin/unshare",
                              {"-rm", "/bin/sh", "-c", script});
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
    EXPECT_EQ(read_file(folder / "other.txt"), kRepaired);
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
                                false}),
    [](const ::testing::TestParamInfo<MountCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
