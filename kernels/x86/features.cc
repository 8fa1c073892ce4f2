// The x86 instruction sets that the kernels name, as the CPU reports them;
// the compiler's test also asks the system whether it saves the registers
// of AVX and AVX-512.
#if defined(__x86_64__)

#include "kernels/features.h"

#include <array>

namespace kernels {
namespace {

struct Feature {
  std::string_view name;
  bool present;
};

// Tested once: __builtin_cpu_supports takes only a string literal.
std::array<Feature, 12> cpu_features() {
  __builtin_cpu_init();
  return {{
      {"ssse3", __builtin_cpu_supports("ssse3") != 0},
      {"sse4.1", __builtin_cpu_supports("sse4.1") != 0},
      {"popcnt", __builtin_cpu_supports("popcnt") != 0},
      {"pclmul", __builtin_cpu_supports("pclmul") != 0},
      {"avx2", __builtin_cpu_supports("avx2") != 0},
      {"bmi", __builtin_cpu_supports("bmi") != 0},
      {"bmi2", __builtin_cpu_supports("bmi2") != 0},
      {"vpclmulqdq", __builtin_cpu_supports("vpclmulqdq") != 0},
      {"avx512f", __builtin_cpu_supports("avx512f") != 0},
      {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
      {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
      {"avx512vbmi2", __builtin_cpu_supports("avx512vbmi2") != 0},
  }};
}

}  // namespace

bool has_instruction_set(std::string_view name) {
  static const std::array<Feature, 12> features = cpu_features();
  for (const Feature& feature : features) {
    if (feature.name == name) return feature.present;
  }
  return false;
}

}  // namespace kernels

#endif  // defined(__x86_64__)
