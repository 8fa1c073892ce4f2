#include "kernels/features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#if defined(_WIN32) && defined(__x86_64__)
#include <cpuid.h>
#endif

#include "kernels/crc32.h"
#include "kernels/decode.h"

namespace kernels {
namespace {

// How the CPU's own list of flags names each instruction set that a kernel
// can need (Linux's /proc/cpuinfo words).
struct FlagName {
  std::string_view feature;  // as the target attribute names it
  std::string_view flag;
};

constexpr FlagName kFlagNames[] = {
    {"ssse3", "ssse3"},       {"sse4.1", "sse4_1"},
    {"popcnt", "popcnt"},     {"pclmul", "pclmulqdq"},
    {"avx2", "avx2"},         {"bmi", "bmi1"},
    {"bmi2", "bmi2"},         {"vpclmulqdq", "vpclmulqdq"},
    {"avx512f", "avx512f"},   {"avx512bw", "avx512bw"},
    {"avx512vl", "avx512vl"}, {"avx512vbmi2", "avx512_vbmi2"},
};

#if defined(_WIN32) && defined(__x86_64__)
// Windows has no list of its own: the flags come from CPUID, leaves 1 and
// 7, and XGETBV for the registers that the system saves.
std::set<std::string> cpu_flags() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::set<std::string> flags;
  const auto add = [&flags](bool has, const char* flag) {
    if (has) flags.insert(flag);
  };
  __get_cpuid(1, &a, &b, &c, &d);
  unsigned saved = 0;
  if ((c >> 27 & 1u) != 0) {
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  }
  const bool os_saves_ymm = (saved & 0x6u) == 0x6u;
  const bool os_saves_zmm = os_saves_ymm && (saved & 0xe0u) == 0xe0u;
  add((c >> 9 & 1u) != 0, "ssse3");
  add((c >> 19 & 1u) != 0, "sse4_1");
  add((c >> 23 & 1u) != 0, "popcnt");
  add((c >> 1 & 1u) != 0, "pclmulqdq");
  __get_cpuid_count(7, 0, &a, &b, &c, &d);
  add(os_saves_ymm && (b >> 5 & 1u) != 0, "avx2");
  add((b >> 3 & 1u) != 0, "bmi1");
  add((b >> 8 & 1u) != 0, "bmi2");
  add(os_saves_ymm && (c >> 10 & 1u) != 0, "vpclmulqdq");
  add(os_saves_zmm && (b >> 16 & 1u) != 0, "avx512f");
  add(os_saves_zmm && (b >> 30 & 1u) != 0, "avx512bw");
  add(os_saves_zmm && (b >> 31 & 1u) != 0, "avx512vl");
  add(os_saves_zmm && (c >> 6 & 1u) != 0, "avx512_vbmi2");
  return flags;
}
#else
// The words of the first "flags" line of /proc/cpuinfo ("Features" on
// ARM).
std::set<std::string> cpu_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (!line.starts_with("flags") && !line.starts_with("Features")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string word; words >> word;) flags.insert(word);
    return flags;
  }
  return {};
}
#endif

// Whether the CPU lists every instruction set of `features`; a name that
// the table above lacks fails the test.
bool listed(std::string_view features, const std::set<std::string>& flags) {
  bool all = true;
  while (!features.empty()) {
    const std::string_view feature = features.substr(0, features.find(','));
    const FlagName* name = nullptr;
    for (const FlagName& known : kFlagNames) {
      if (known.feature == feature) name = &known;
    }
    if (name == nullptr) {
      ADD_FAILURE() << "no CPU flag is known for " << feature;
      return false;
    }
    all = all && flags.contains(std::string(name->flag));
    features.remove_prefix(std::min(features.size(), feature.size() + 1));
  }
  return all;
}

// The CPU's own list, not the compiler's test, says which kernels it runs:
// each one whose instruction sets it lists is available, and no other.
template <class Kernels>
void expect_available_as_listed(const Kernels& kernels,
                                const std::set<std::string>& flags) {
  for (const auto& kernel : kernels) {
    EXPECT_EQ(kernel.available(), listed(kernel.features, flags))
        << kernel.name << " needs " << kernel.features;
  }
}

TEST(Features, EveryKernelThatTheCpuListsIsAvailable) {
  const std::set<std::string> flags = cpu_flags();
  ASSERT_FALSE(flags.empty()) << "the CPU lists no flags";
  expect_available_as_listed(decode_kernels(), flags);
  expect_available_as_listed(crc_kernels(), flags);
}

TEST(Features, NamesAreTestedOneByOne) {
  EXPECT_TRUE(cpu_has(""));
  EXPECT_FALSE(cpu_has("no-such-set"));
  EXPECT_FALSE(cpu_has(std::string(decode_kernels()[0].features) + ",nope"));
  EXPECT_EQ(cpu_has("ssse3,sse4.1"), cpu_has("ssse3") && cpu_has("sse4.1"));
}

}  // namespace
}  // namespace kernels
