// The CPUs without kernels of their own, and the systems that do not say
// what an ARM CPU runs, run only the portable ones.
#if !defined(__x86_64__) && !(defined(__aarch64__) && defined(__linux__))

#include "kernels/features.h"

namespace kernels {

bool cpu_has(std::string_view features) { return features.empty(); }

}  // namespace kernels

#endif
