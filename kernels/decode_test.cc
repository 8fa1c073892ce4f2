/*
 * Runs each built-in decoder over the same inputs and compares its bytes and its final escape
 * state with the reference decoder's. Most tests pass through expect_as_reference, which starts
 * once outside and once inside an escape and calls decode_with; that places the input against an
 * unreadable page, where the system has one, and puts guard bytes behind the output. Kernels that
 * this CPU cannot run are skipped. Two tests outside the parameterized suite check which kernel
 * decode_yenc dispatches to and the bit masks that x86::escapers computes.
 */
#include "kernels/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "kernels/x86/decode.h"
#include "yenc_reference.h"

namespace kernels {

// Names a kernel in the tests' messages.
void PrintTo(const DecodeKernel& kernel, std::ostream* out) {
  *out << kernel.name;
}

namespace {

// The decoding byte by byte, as yEnc defines it.
std::string reference(std::string_view in, bool& escaped) {
  return yenc_reference::decode(in, escaped);
}

// Input placed to end where the memory that can be read ends (on POSIX:
// where an unreadable page begins), so that a read past it fails.
class EdgeInput {
 public:
  explicit EdgeInput(std::string_view bytes) {
#if defined(__unix__)
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages for the input plus one to protect: with pages of 4096, 200 bytes take 8192 and
    // start at offset 3896, ending right at the second page. Empty input still maps the protected
    // page, so the length is never zero, which mmap would refuse.
    size_ = (bytes.size() + page - 1) / page * page + page;
    void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(map);
    mprotect(base_ + size_ - page, page, PROT_NONE);
    from_ = base_ + size_ - page - bytes.size();
#else
    buffer_.assign(bytes.begin(), bytes.end());
    from_ = buffer_.data();
#endif
    std::memcpy(from_, bytes.data(), bytes.size());
    last_ = from_ + bytes.size();
  }
  // The destructor unmaps the pages, so a copy would unmap them twice.
  EdgeInput(const EdgeInput&) = delete;
  EdgeInput& operator=(const EdgeInput&) = delete;
  ~EdgeInput() {
#if defined(__unix__)
    munmap(base_, size_);
#endif
  }
  const char* from() const { return from_; }
  const char* last() const { return last_; }

 private:
#if defined(__unix__)
  char* base_ = nullptr;
  std::size_t size_ = 0;
#else
  std::vector<char> buffer_;
#endif
  char* from_ = nullptr;
  char* last_ = nullptr;
};

constexpr unsigned char kCanary = 0xa5;
constexpr std::size_t kCanarySize = 64;

// Decodes with `decode`, and checks that it wrote nothing past its room.
std::string decode_with(DecodeFunction decode, std::string_view in,
                        bool& escaped) {
  const EdgeInput input(in);
  // Exactly the space that decode.h asks of a caller; the canaries begin just behind it, so writes
  // into the slack are allowed and a changed byte beyond it fails.
  const std::size_t room = in.size() + kDecodeSlack;
  std::vector<unsigned char> out(room + kCanarySize, kCanary);
  const unsigned char* end =
      decode(input.from(), input.last(), out.data(), escaped);
  for (std::size_t at = room; at < out.size(); ++at) {
    EXPECT_EQ(out[at], kCanary) << "written " << at - room << " past the room";
  }
  // No input byte gives more than one output byte, so the returned end stays within the input's
  // size even where stores ran on into the slack.
  EXPECT_LE(end, out.data() + in.size());
  return {reinterpret_cast<const char*>(out.data()),
          static_cast<std::size_t>(end - out.data())};
}

class DecodeKernelTest : public testing::TestWithParam<DecodeKernel> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, where an instruction that the CPU lacks
    // would end the whole process.
    if (!GetParam().available()) {
      GTEST_SKIP() << "the CPU lacks one of: " << GetParam().features;
    }
  }

  // Decodes `in` from both states of the escape, as the reference does.
  static void expect_as_reference(std::string_view in) {
    for (const bool start : {false, true}) {
      bool expected_escaped = start;
      const std::string expected = reference(in, expected_escaped);
      bool escaped = start;
      EXPECT_EQ(decode_with(GetParam().run, in, escaped), expected)
          << "size " << in.size() << ", escaped at the start: " << start;
      EXPECT_EQ(escaped, expected_escaped) << "size " << in.size();
    }
  }
};

// Random bytes of the alphabet's weights: the characters that matter, often.
std::string random_text(std::mt19937& random, std::size_t size,
                        unsigned equals_in_8, unsigned crs_in_8) {
  std::string text(size, '\0');
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<unsigned> eighth(0, 7);
  for (char& c : text) {
    // The eight picks are shared out in order: with 3 and 3, picks 0 to 2 give '=', 3 to 5 a CR,
    // and 6 and 7 a random byte, which may itself be either character.
    const unsigned pick = eighth(random);
    if (pick < equals_in_8) {
      c = '=';
    } else if (pick < equals_in_8 + crs_in_8) {
      c = '\r';
    } else {
      c = static_cast<char>(byte(random));
    }
  }
  return text;
}

TEST_P(DecodeKernelTest, EveryLengthOfRandomText) {
  std::mt19937 random(1);
  struct Mix {
    unsigned equals_in_8;
    unsigned crs_in_8;
  };
  // The two weights of a mix must not exceed 8 together; {7, 1} uses them up and leaves only '='
  // and CR.
  const Mix mixes[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {4, 0}, {3, 3}, {7, 1}};
  for (const Mix mix : mixes) {
    for (std::size_t size = 0; size <= 300; ++size) {
      expect_as_reference(
          random_text(random, size, mix.equals_in_8, mix.crs_in_8));
    }
  }
}

TEST_P(DecodeKernelTest, EveryByteValue) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  expect_as_reference(all);
  std::string escaped_all;
  // Puts each value behind an escape, CR and '=' included: "==" gives 61 - 106, which is 211 as a
  // byte. From an escaped start the first '=' is data instead, and the byte 0 after it is plain.
  for (int c = 0; c < 256; ++c) {
    escaped_all += '=';
    escaped_all += static_cast<char>(c);
  }
  expect_as_reference(escaped_all);
}

TEST_P(DecodeKernelTest, RunsOfEqualsAndCrs) {
  for (std::size_t size = 0; size <= 200; ++size) {
    expect_as_reference(std::string(size, '='));
    expect_as_reference(std::string(size, '\r'));
  }
  std::string mixed;
  // Seven bytes share no factor with a vector's power-of-two width, so the block comes to start at
  // every offset within a vector. Its last '=' also escapes the first byte of the next block.
  for (int i = 0; i < 100; ++i) mixed += "=\r\r==\r=";
  expect_as_reference(mixed);
}

// A short pattern at every place relative to the vectors, in plain text.
TEST_P(DecodeKernelTest, PatternsAtEveryPlace) {
  const std::string_view patterns[] = {"=",  "==",  "===",    "=\r",
                                       "\r", "\r=", "=\r=\r", "==\r"};
  for (const std::string_view pattern : patterns) {
    for (std::size_t at = 0; at <= 140; ++at) {
      // With 0 the pattern ends the input, so an open escape must come out in the flag; the others
      // let it act on a following 'b'.
      for (const std::size_t after : {0u, 1u, 17u}) {
        std::string text(at, 'a');
        text += pattern;
        text += std::string(after, 'b');
        expect_as_reference(text);
      }
    }
  }
}

// The escape that ends one call reaches into the next, wherever it is cut.
TEST_P(DecodeKernelTest, CutIntoTwoCallsAnywhere) {
  std::mt19937 random(2);
  for (int round = 0; round < 6; ++round) {
    const std::string text = random_text(random, 200, 3, 1);
    bool whole_escaped = false;
    const std::string whole = reference(text, whole_escaped);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      // One flag serves both calls. A cut at either end makes one of them empty, and that call
      // must leave the flag as it was.
      bool escaped = false;
      std::string out = decode_with(
          GetParam().run, std::string_view(text).substr(0, cut), escaped);
      out += decode_with(GetParam().run, std::string_view(text).substr(cut),
                         escaped);
      EXPECT_EQ(out, whole) << "cut at " << cut;
      EXPECT_EQ(escaped, whole_escaped);
    }
  }
}

// Long inputs of yEnc's own mix, from starts of every alignment.
TEST_P(DecodeKernelTest, LongInputsFromEveryAlignment) {
  std::mt19937 random(3);
  const std::string text = random_text(random, (1u << 18) + 77, 1, 0);
  // EdgeInput aligns the end, so on mapped pages the size sets the start's alignment: from 13,
  // 262208 bytes remain, a multiple of 64, and the input begins on a 64-byte boundary.
  for (const std::size_t start : {0u, 1u, 13u, 63u}) {
    expect_as_reference(std::string_view(text).substr(start));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, DecodeKernelTest,
    testing::ValuesIn(decode_kernels().begin(), decode_kernels().end()),
    [](const testing::TestParamInfo<DecodeKernel>& kernel) {
      return std::string(kernel.param.name);
    });

TEST(DecodeYenc, IsTheChosenKernelAndTheWidestAvailable) {
  const DecodeKernel& chosen = chosen_decode_kernel();
  EXPECT_TRUE(chosen.available());
  for (const DecodeKernel& kernel : decode_kernels()) {
    // Compares addresses, which works because both functions refer to the same table and the loop
    // takes references, not copies.
    if (&kernel == &chosen) break;
    EXPECT_FALSE(kernel.available()) << kernel.name << " is wider";
  }
  bool escaped = false;
  const std::string in = "abc=}=";
  unsigned char out[sizeof "abc=}=" + kDecodeSlack];
  const unsigned char* end =
      decode_yenc(in.data(), in.data() + in.size(), out, escaped);
  // 'a' is 97 and gives 55, the digit '7'; the escaped '}' gives 125 - 106 = 19, or 0x13. The last
  // '=' writes nothing and leaves the escape open.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out),
                        static_cast<std::size_t>(end - out)),
            "789\x13");
  EXPECT_TRUE(escaped);
}

// The escapes of a run of '=' alternate from its first, and an escaped
// first byte is not one.
TEST(Escapers, AlternateFromTheStartOfEachRun) {
  struct Case {
    std::uint64_t equals;
    std::uint64_t escaped_first;
    std::uint64_t escapers;
  };
  // Bit 0 stands for the first byte. In 0b11011 runs start at bits 0 and 3, so those two escape
  // and bits 1 and 4 are escaped; in 0b1111000 with bit 3 already escaped, the alternation starts
  // at bit 4.
  const Case cases[] = {
      {0b0, 0, 0b0},
      {0b1, 0, 0b1},
      {0b1, 1, 0b0},
      {0b111, 0, 0b101},
      {0b111, 1, 0b010},
      {0b0110, 0, 0b0010},
      {0b11011, 0, 0b01001},
      {0b1111000, 0b1000, 0b1010000},
      {~std::uint64_t{0}, 0, 0x5555555555555555u},
      {~std::uint64_t{0}, 1, 0xaaaaaaaaaaaaaaaau},
  };
  for (const Case c : cases) {
    EXPECT_EQ(x86::escapers(c.equals, c.escaped_first), c.escapers)
        << std::hex << c.equals << " from " << c.escaped_first;
  }
}

}  // namespace
}  // namespace kernels
