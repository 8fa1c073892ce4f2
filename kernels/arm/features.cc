// The ARM instruction sets that the kernels name, as Linux reports them in
// the auxiliary vector's AT_HWCAP: the system's word on what this CPU runs
// and what it saves across a switch of tasks.
#if defined(__aarch64__) && defined(__linux__)

#include "kernels/features.h"

#include <sys/auxv.h>

namespace kernels {
namespace {

struct Feature {
  std::string_view name;
  unsigned long hwcaps;  // every one of them
};

// In the words of g++ and of clang++. The compilers' "crypto" may use any
// of AES, SHA-1, SHA-2 and PMULL.
constexpr unsigned long kCrypto =
    HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2;
constexpr Feature kFeatures[] = {
    {"+simd", HWCAP_ASIMD}, {"neon", HWCAP_ASIMD}, {"+crc", HWCAP_CRC32},
    {"crc", HWCAP_CRC32},   {"+crypto", kCrypto},  {"crypto", kCrypto},
};

}  // namespace

bool has_instruction_set(std::string_view name) {
  static const unsigned long hwcap = getauxval(AT_HWCAP);
  for (const Feature& feature : kFeatures) {
    if (feature.name == name) return (hwcap & feature.hwcaps) == feature.hwcaps;
  }
  return false;
}

}  // namespace kernels

#endif  // defined(__aarch64__) && defined(__linux__)
