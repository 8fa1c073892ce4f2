// The decoding of yEnc data bytes, a vector at a time where the CPU allows:
// the kernels for each instruction set, and the one the run uses.
#pragma once

#include <cstddef>
#include <span>

#include "kernels/choice.h"

namespace kernels {

// How far past the end of what it returns a decoder may write.
inline constexpr std::size_t kDecodeSlack = 64;

// Decodes the yEnc bytes [from, last) to `to` and gives the end of what it
// wrote. Each byte c gives c - 42, or c - 106 after an '=' (escape); an '='
// that is not itself escaped gives nothing, and neither does a CR that is
// not escaped. `escaped` carries an '=' that ended the last call into this
// one. `to` must have space for (last - from) + kDecodeSlack bytes: vector
// stores may write past the returned end (never past that space). Never
// reads outside [from, last).
unsigned char* decode_yenc(const char* from, const char* last,
                           unsigned char* to, bool& escaped);

using DecodeFunction = unsigned char* (*)(const char* from, const char* last,
                                          unsigned char* to, bool& escaped);
using DecodeKernel = Kernel<DecodeFunction>;

// Every implementation built in, the widest first; the last runs anywhere.
std::span<const DecodeKernel> decode_kernels();

// The first of decode_kernels() that this CPU runs: the one decode_yenc
// calls.
const DecodeKernel& chosen_decode_kernel();

}  // namespace kernels
