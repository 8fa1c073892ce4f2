#include "kernels/features.h"

namespace kernels {

// The list is tested a name at a time, each as its architecture knows it.
bool cpu_has(std::string_view features) {
  while (!features.empty()) {
    const std::size_t comma = features.find(',');
    if (!has_instruction_set(features.substr(0, comma))) return false;
    if (comma == std::string_view::npos) break;
    features.remove_prefix(comma + 1);
  }
  return true;
}

// The CPUs without kernels of their own, and the systems that do not say
// what an ARM CPU runs, run only the portable ones.
#if !defined(__x86_64__) && !(defined(__aarch64__) && defined(__linux__))
bool has_instruction_set(std::string_view /*name*/) { return false; }
#endif

}  // namespace kernels
