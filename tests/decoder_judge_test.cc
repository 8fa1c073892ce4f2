// Dot_Mend repairs generated multi-part yEnc posts, and a real yEnc decoder,
// Debian's uudeview, judges the repair by decoding it back to the data.
//
// uudeview (0.5.20) takes the lines of yEnc data as they stand: a line that
// begins with ".." decodes to one byte too many (0x04, from the extra dot),
// so each damaged block comes out longer, with a size and CRC warning on
// standard error but exit status 0. The decoder's status therefore proves
// nothing; the decoded bytes are compared instead, and the damaged post is
// decoded too, to show that it does not give the data back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "invocation.h"
#include "repair_model.h"
#include "run_binary.h"
#include "yenc_post.h"

namespace {

constexpr char kUudeview[] = "/usr/bin/uudeview";

// Compares two byte strings and, when they differ, tells where.
testing::AssertionResult same_bytes(const std::string& expected,
                                    const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at]) {
    ++at;
  }
  auto around = [at](const std::string& bytes) {
    const std::size_t from = at < 16 ? 0 : at - 16;
    return testing::PrintToString(bytes.substr(from, 40));
  };
  return testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size()
         << "; first difference at byte " << at
         << "\n  expected near it: " << around(expected)
         << "\n  got near it:      " << around(actual);
}

struct Decoded {
  testing_run::RunResult run;
  bool produced = false;  // whether the named file was written
  std::string bytes;
};

// Decodes every yEnc file in `post_path` into a new folder, without
// questions, and reads back the file called `name`.
Decoded decode(const std::string& post_path, const std::string& name) {
  const std::string out_dir = testing_run::make_temp_dir();
  Decoded decoded;
  decoded.run = testing_run::run(
      kUudeview, {"-i", "-o", "-q", "-p", out_dir, post_path}, out_dir);
  const std::string file = out_dir + "/" + name;
  decoded.produced = std::filesystem::exists(file);
  if (decoded.produced) decoded.bytes = testing_run::read_file(file);
  std::filesystem::remove_all(out_dir);
  return decoded;
}

struct PostCase {
  std::uint32_t seed;
  std::size_t size;
  std::size_t parts;
  bool single = false;  // a single file's keywords, no part=
};

void PrintTo(const PostCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", " << c.size << " bytes in " << c.parts
      << " blocks" << (c.single ? ", a single file" : "");
}

class DecoderJudgeTest : public testing::TestWithParam<PostCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(kUudeview, X_OK), 0)
        << kUudeview << " is missing: install the Debian package uudeview, "
        << "the yEnc decoder these tests use as their judge";
    dir_ = testing_run::make_temp_dir();
    const PostCase& c = GetParam();
    post_ = yenc_post::make_post(
        {.seed = c.seed, .size = c.size, .parts = c.parts, .single = c.single});
    damaged_ = dir_ + "/damaged.txt";
    repaired_ = dir_ + "/repaired.txt";
    testing_run::write_file(damaged_, yenc_post::damaged_text(post_));
  }

  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure()) {
      std::cerr << "files kept in " << dir_ << "\n";
    } else {
      std::filesystem::remove_all(dir_);
    }
  }

  // Runs Dot_Mend on the damaged post and expects it to succeed.
  void repair() {
    const testing_run::RunResult result = testing_run::run_dot_mend(
        invocation::arguments({.input = damaged_, .output = repaired_}));
    ASSERT_EQ(result.signal, 0) << result.err;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }

  std::string dir_;
  yenc_post::Post post_;
  std::string damaged_;
  std::string repaired_;
};

TEST_P(DecoderJudgeTest, GeneratedPostHasManyBlockLinesBeginningWithADot) {
  // With plain random data only one line in 256 would begin with '.'.
  const std::size_t dotted = yenc_post::dotted_block_lines(post_);
  std::size_t block_lines = 0;
  for (const auto& line : post_.lines) block_lines += line.in_block ? 1U : 0U;
  EXPECT_GE(dotted, 2U);
  EXPECT_GE(dotted * 8, block_lines) << dotted << " of " << block_lines;
}

TEST_P(DecoderJudgeTest, CleanPostDecodesToTheData) {
  // The generator's own encoding must satisfy the judge.
  const std::string clean = dir_ + "/clean.txt";
  testing_run::write_file(clean, yenc_post::clean_text(post_));
  const Decoded decoded = decode(clean, post_.name);
  ASSERT_TRUE(decoded.produced) << decoded.run.err;
  EXPECT_TRUE(same_bytes(post_.data, decoded.bytes));
  EXPECT_EQ(decoded.run.err.find("mismatch"), std::string::npos)
      << decoded.run.err;
}

TEST_P(DecoderJudgeTest, RepairedPostDecodesToTheData) {
  ASSERT_NO_FATAL_FAILURE(repair());
  const Decoded decoded = decode(repaired_, post_.name);
  ASSERT_TRUE(decoded.produced)
      << "uudeview wrote no " << post_.name << "; status " << decoded.run.status
      << ", " << decoded.run.err;
  EXPECT_TRUE(same_bytes(post_.data, decoded.bytes));
  EXPECT_EQ(decoded.run.err.find("mismatch"), std::string::npos)
      << decoded.run.err;
}

TEST_P(DecoderJudgeTest, RepairedPostIsTheModelsRepair) {
  // The judge sees only the data; this holds every byte of the post to the
  // model, the lines outside the blocks too, whose doubled dots stay.
  ASSERT_NO_FATAL_FAILURE(repair());
  EXPECT_TRUE(
      same_bytes(repair_model::repaired_file(testing_run::read_file(damaged_)),
                 testing_run::read_file(repaired_)));
}

TEST_P(DecoderJudgeTest, DamagedPostDoesNotDecodeToTheData) {
  // Shows that the judge tells a repair from no repair: a decoder that
  // gives nothing back tells nothing.
  const Decoded decoded = decode(damaged_, post_.name);
  ASSERT_TRUE(decoded.produced)
      << "uudeview wrote no " << post_.name << "; status " << decoded.run.status
      << ", " << decoded.run.err;
  EXPECT_NE(decoded.bytes, post_.data)
      << "uudeview undid the doubled dots itself";
  // Every doubled dot inside a block decodes to one byte too many.
  EXPECT_EQ(decoded.bytes.size(),
            post_.data.size() + yenc_post::dotted_block_lines(post_));
}

TEST_P(DecoderJudgeTest, DamagedInputIsLeftAsItWas) {
  const std::string before = testing_run::read_file(damaged_);
  ASSERT_NO_FATAL_FAILURE(repair());
  EXPECT_TRUE(same_bytes(before, testing_run::read_file(damaged_)));
}

// With -verify, a post saved clean comes out as it went in (with CR LF
// line ends), although its blocks hold lines that begin with two dots, and
// a stuffed post comes out repaired; both decode to the data, and every
// block passes its check.
TEST_P(DecoderJudgeTest, CheckedRunKeepsACleanPostAndRepairsAStuffedOne) {
  const std::string clean = dir_ + "/clean.txt";
  testing_run::write_file(clean, yenc_post::clean_text(post_));
  const std::string clean_crlf =
      repair_model::to_crlf(yenc_post::clean_text(post_));
  // A clean block that holds a line beginning with two dots can only be
  // kept as read: the repair would damage it.
  bool clean_has_two_dots = false;
  for (const auto& line : post_.lines) {
    if (line.in_block && line.text.starts_with("..")) clean_has_two_dots = true;
  }
  const struct {
    const char* name;
    std::string input;
    std::string expected;
    bool kept;  // some block is kept as read
  } cases[] = {
      {"saved clean", clean, clean_crlf, clean_has_two_dots},
      // Outside the blocks the doubled dots stay.
      {"saved stuffed", damaged_,
       repair_model::repaired_file(testing_run::read_file(damaged_)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir_ + "/checked.txt";
    const testing_run::RunResult result = testing_run::run_dot_mend(
        invocation::arguments({.input = c.input,
                               .output = output,
                               .option = app::Switch::verify}));
    ASSERT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(same_bytes(c.expected, testing_run::read_file(output)));
    const std::string parts = std::to_string(GetParam().parts);
    EXPECT_NE(result.out.find("\r\n  Parts Verified:  " + parts +
                              "\r\n  Parts Failed:    0\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find(": kept as read") != std::string::npos, c.kept)
        << result.out;
    const Decoded decoded = decode(output, post_.name);
    ASSERT_TRUE(decoded.produced) << decoded.run.err;
    EXPECT_TRUE(same_bytes(post_.data, decoded.bytes));
  }
}

// Through a pipe the run cannot go back, and keeps each block in a
// temporary file until it is decided: a clean block with lines that begin
// with two dots comes out as read, as file to file, and decodes to the
// data it carries.
TEST_P(DecoderJudgeTest, CheckedRunThroughAPipeKeepsCleanBlocksAsRead) {
  const std::string clean = dir_ + "/clean.txt";
  const std::string clean_text = yenc_post::clean_text(post_);
  testing_run::write_file(clean, clean_text);
  const std::string output = dir_ + "/checked.txt";
  const testing_run::RunResult result = testing_run::run(
      "/bin/sh", {"-c", R"(cat "$0" | "$1" /dev/stdin "$2" -verify)", clean,
                  testing_run::binary(), output});
  std::size_t kept = 0;
  for (std::size_t at = result.out.find(": kept as read");
       at != std::string::npos;
       at = result.out.find(": kept as read", at + 1)) {
    ++kept;
  }
  // Each block that holds a line beginning with two dots, and only those.
  std::size_t blocks_with_two_dots = 0;
  bool counted = false;
  for (const auto& line : post_.lines) {
    if (!line.in_block || line.text.starts_with("=ybegin")) counted = false;
    if (line.in_block && line.text.starts_with("..") && !counted) {
      ++blocks_with_two_dots;
      counted = true;
    }
  }
  EXPECT_EQ(kept, blocks_with_two_dots) << result.out;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      same_bytes(repair_model::verify(clean_text, repair_model::Source::disk,
                                      repair_model::GoingBack::possible)
                     .output,
                 testing_run::read_file(output)));
  const Decoded decoded = decode(output, post_.name);
  ASSERT_TRUE(decoded.produced) << decoded.run.err;
  EXPECT_TRUE(same_bytes(post_.data, decoded.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Posts, DecoderJudgeTest,
    testing::Values(PostCase{1, 3000, 1}, PostCase{7, 20000, 2},
                    PostCase{42, 300000, 4}, PostCase{2002, 450000, 6},
                    PostCase{5, 40000, 1, true}),
    [](const testing::TestParamInfo<PostCase>& param_info) {
      return "Seed" + std::to_string(param_info.param.seed) + "Size" +
             std::to_string(param_info.param.size) + "Blocks" +
             std::to_string(param_info.param.parts) +
             (param_info.param.single ? "Single" : "");
    });

}  // namespace
