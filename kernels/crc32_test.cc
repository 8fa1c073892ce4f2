#include "kernels/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernels/x86/crc32.h"

namespace kernels {

// Names a kernel in the tests' messages.
void PrintTo(const CrcKernel& kernel, std::ostream* out) {
  *out << kernel.name;
}

namespace {

std::uint32_t zlib_crc(std::uint32_t crc, const unsigned char* data,
                       std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32(crc, data, static_cast<unsigned>(size)));
}

std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(random));
  return bytes;
}

class CrcKernelTest : public testing::TestWithParam<CrcKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << "the CPU lacks one of: " << GetParam().features;
    }
  }
  static std::uint32_t crc(std::uint32_t start, const unsigned char* data,
                           std::size_t size) {
    return GetParam().run(start, data, size);
  }
};

// Every length up to well past the widest fold, from a start of 0 and from
// the CRC of earlier bytes, at starts of every alignment.
TEST_P(CrcKernelTest, EveryLengthAndAlignment) {
  const std::vector<unsigned char> bytes = random_bytes(1200, 1);
  for (std::size_t start = 0; start < 64; start += 7) {
    for (std::size_t size = 0; start + size <= 1100; ++size) {
      const unsigned char* data = bytes.data() + start;
      ASSERT_EQ(crc(0, data, size), zlib_crc(0, data, size))
          << "size " << size << " from " << start;
      ASSERT_EQ(crc(0x12345678u, data, size), zlib_crc(0x12345678u, data, size))
          << "size " << size << " from " << start;
    }
  }
}

// Bytes of one value throughout, where a fold constant that is wrong in
// one bit may still cancel out on random data.
TEST_P(CrcKernelTest, UniformBytes) {
  const unsigned char values[] = {0x00, 0xff, 0x80, 0x01};
  for (const unsigned char value : values) {
    const std::vector<unsigned char> bytes(5000, value);
    for (const std::size_t size : {64u, 256u, 1000u, 4096u, 5000u}) {
      EXPECT_EQ(crc(0, bytes.data(), size), zlib_crc(0, bytes.data(), size))
          << "value " << int{value} << ", size " << size;
    }
  }
}

// Two calls give the CRC of one, wherever they are cut.
TEST_P(CrcKernelTest, CutIntoTwoCallsAnywhere) {
  const std::vector<unsigned char> bytes = random_bytes(700, 2);
  const std::uint32_t whole = zlib_crc(0, bytes.data(), bytes.size());
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    EXPECT_EQ(
        crc(crc(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut),
        whole)
        << "cut at " << cut;
  }
}

TEST_P(CrcKernelTest, LongInputs) {
  const std::vector<unsigned char> bytes = random_bytes((1u << 22) + 3, 3);
  for (const std::size_t size : {1u << 16, (1u << 20) + 13, (1u << 22) + 3}) {
    EXPECT_EQ(crc(0, bytes.data(), size), zlib_crc(0, bytes.data(), size))
        << "size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrcKernelTest,
                         testing::ValuesIn(crc_kernels().begin(),
                                           crc_kernels().end()),
                         [](const testing::TestParamInfo<CrcKernel>& kernel) {
                           return std::string(kernel.param.name);
                         });

TEST(Crc32Update, IsTheChosenKernelAndTheWidestAvailable) {
  const CrcKernel& chosen = chosen_crc_kernel();
  EXPECT_TRUE(chosen.available());
  for (const CrcKernel& kernel : crc_kernels()) {
    if (&kernel == &chosen) break;
    EXPECT_FALSE(kernel.available()) << kernel.name << " is wider";
  }
  const std::string check = "123456789";
  EXPECT_EQ(
      crc32_update(0, reinterpret_cast<const unsigned char*>(check.data()),
                   check.size()),
      0xcbf43926u);
}

// The white paper's constants for folding by 4 x 128 and by 128 bits.
TEST(FoldConstants, AreThoseOfThePaper) {
  EXPECT_EQ(x86::fold_constants(512).first, 0x154442bd4u);
  EXPECT_EQ(x86::fold_constants(512).last, 0x1c6e41596u);
  EXPECT_EQ(x86::fold_constants(128).first, 0x1751997d0u);
  EXPECT_EQ(x86::fold_constants(128).last, 0x0ccaa009eu);
}

}  // namespace
}  // namespace kernels
