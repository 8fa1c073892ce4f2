// The instruction sets of each ARM kernel, written once: the target
// attribute of its functions, its row in the table and the test of the CPU
// all take the same string. They are macros because the target attribute
// takes only a string literal. "crypto" is the compilers' name for the
// extension that holds PMULL (with AES and SHA); g++ and clang++ spell the
// extensions each their own way.
#pragma once

#if defined(__clang__)
#define KERNELS_ARM_DECODE_NEON "neon"
#define KERNELS_ARM_CRC_CRC32 "crc"
#define KERNELS_ARM_CRC_PMULL "neon,crc,crypto"
#else
#define KERNELS_ARM_DECODE_NEON "+simd"
#define KERNELS_ARM_CRC_CRC32 "+crc"
#define KERNELS_ARM_CRC_PMULL "+simd,+crc,+crypto"
#endif
