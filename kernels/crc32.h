// The CRC-32 of yEnc (zlib's, the gzip polynomial), folded a vector at a
// time with carry-less multiplication where the CPU allows: the kernels for
// each instruction set, and the one the run uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/choice.h"

namespace kernels {

// zlib's crc32(crc, data, size): the CRC-32 of the bytes that `crc` was the
// CRC of, followed by [data, data + size); 0 starts.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data,
                           std::size_t size);

using CrcFunction = std::uint32_t (*)(std::uint32_t crc,
                                      const unsigned char* data,
                                      std::size_t size);
using CrcKernel = Kernel<CrcFunction>;

// Every implementation built in, the widest first; the last runs anywhere.
std::span<const CrcKernel> crc_kernels();

// The first of crc_kernels() that this CPU runs: the one crc32_update calls.
const CrcKernel& chosen_crc_kernel();

}  // namespace kernels
