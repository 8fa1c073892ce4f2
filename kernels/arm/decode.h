// The ARM kernels of decode_yenc (built on aarch64 only).
#pragma once

namespace kernels::arm {

unsigned char* decode_neon(const char* from, const char* last,
                           unsigned char* to, bool& escaped);

}  // namespace kernels::arm
