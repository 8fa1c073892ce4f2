// The ARM kernels of crc32_update (built on aarch64 only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels::arm {

std::uint32_t crc32_crc32(std::uint32_t crc, const unsigned char* data,
                          std::size_t size);

std::uint32_t crc32_pmull(std::uint32_t crc, const unsigned char* data,
                          std::size_t size);

}  // namespace kernels::arm
