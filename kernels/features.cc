// The CPUs without kernels of their own run only the portable ones.
#if !defined(__x86_64__)

#include "kernels/features.h"

namespace kernels {

bool cpu_has(std::string_view features) { return features.empty(); }

}  // namespace kernels

#endif
