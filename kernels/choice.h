// A kernel: one implementation of a function, and the instruction sets that
// the CPU needs to run it. The tables of kernels list them widest first,
// ending in one that runs on any CPU; the run takes the first that this CPU
// runs.
#pragma once

#include <cstddef>

#include "kernels/features.h"

namespace kernels {

template <class Function>
struct Kernel {
  const char* name;
  // The instruction sets, comma-separated, in the words of the compiler's
  // target attribute: the very string that the kernel is compiled with.
  // Empty: none past the build's own.
  const char* features;
  Function run;

  bool available() const { return cpu_has(features); }
};

template <class Function, std::size_t kCount>
const Kernel<Function>& first_available(
    const Kernel<Function> (&table)[kCount]) {
  for (const Kernel<Function>& kernel : table) {
    if (kernel.available()) return kernel;
  }
  return table[kCount - 1];
}

}  // namespace kernels
