// The choice of a kernel from a table of them, widest first, whose last
// runs on any CPU: the first that this CPU runs.
#pragma once

#include <cstddef>

namespace app {

// The availability test of a kernel that every CPU runs.
inline bool always_available() { return true; }

template <class Kernel, std::size_t kCount>
const Kernel& first_available(const Kernel (&kernels)[kCount]) {
  for (const Kernel& kernel : kernels) {
    if (kernel.available()) return kernel;
  }
  return kernels[kCount - 1];
}

}  // namespace app
