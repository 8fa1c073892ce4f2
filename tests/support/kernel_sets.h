// The kernels that this CPU runs, as sets of a decoder and a CRC to force
// on a whole run (kernels/forced_choice.h): every available kernel of
// either table in one set at least, the widest first.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/crc32.h"
#include "kernels/decode.h"

namespace kernel_sets {

struct KernelSet {
  const kernels::DecodeKernel* decode;
  const kernels::CrcKernel* crc;
  std::string name;
};

// Names a set in the tests' messages.
inline void PrintTo(const KernelSet& set, std::ostream* out) {
  *out << set.name;
}

template <class Kernels>
auto available(const Kernels& table) {
  std::vector<const typename Kernels::value_type*> kernels;
  for (const auto& kernel : table) {
    if (kernel.available()) kernels.push_back(&kernel);
  }
  return kernels;
}

// The n-th available decoder with the n-th available CRC, the last of the
// shorter list standing in for those it lacks.
inline std::vector<KernelSet> available_sets() {
  const auto decoders = available(kernels::decode_kernels());
  const auto crcs = available(kernels::crc_kernels());
  std::vector<KernelSet> sets;
  for (std::size_t n = 0; n < std::max(decoders.size(), crcs.size()); ++n) {
    const auto* decode = decoders[std::min(n, decoders.size() - 1)];
    const auto* crc = crcs[std::min(n, crcs.size() - 1)];
    sets.push_back({decode, crc, std::string(decode->name) + "_" + crc->name});
  }
  return sets;
}

}  // namespace kernel_sets
