// The instruction sets of each x86 kernel, written once: the target
// attribute of its functions, its row in the table and the test of the CPU
// all take the same string. They are macros because the target attribute
// takes only a string literal.
#pragma once

#define KERNELS_X86_DECODE_SSSE3 "ssse3"
#define KERNELS_X86_DECODE_AVX2 "avx2,popcnt"
#define KERNELS_X86_DECODE_AVX512 "avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2"
#define KERNELS_X86_CRC_PCLMUL "sse4.1,pclmul"
#define KERNELS_X86_CRC_VPCLMUL256 "avx2,vpclmulqdq,sse4.1,pclmul"
#define KERNELS_X86_CRC_VPCLMUL512 \
  "avx512f,avx512bw,avx512vl,vpclmulqdq,sse4.1,pclmul"
