// Every decode kernel against a byte-by-byte decoding, and every CRC kernel
// against zlib, that the CPU runs. Input: one byte (bit 0 the escape at the
// start, the rest where the input is cut into two calls, modulo its size
// plus one), then the yEnc bytes.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kernels/crc32.h"
#include "kernels/decode.h"
#include "yenc_reference.h"

namespace {

std::string reference(const std::string& in, bool& escaped) {
  return yenc_reference::decode(in, escaped);
}

void fail(const char* what, const char* kernel) {
  std::fprintf(stderr, "%s: the %s kernel differs\n", what, kernel);
  std::abort();
}

// Each call's input is a copy of its own, so that a read past it is one
// that the address sanitizer sees.
std::string decode(kernels::DecodeFunction function, const std::string& in,
                   bool& escaped) {
  const std::vector<char> input(in.begin(), in.end());
  std::vector<unsigned char> out(in.size() + kernels::kDecodeSlack);
  const unsigned char* end =
      function(input.data(), input.data() + input.size(), out.data(), escaped);
  return {reinterpret_cast<const char*>(out.data()),
          static_cast<std::size_t>(end - out.data())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz_input::Reader reader(data, size);
  const unsigned settings = reader.byte();
  const std::string in = reader.rest();
  const bool start = (settings & 1u) != 0;
  const std::size_t cut = (settings >> 1) % (in.size() + 1);

  bool expected_escaped = start;
  const std::string expected = reference(in, expected_escaped);
  for (const kernels::DecodeKernel& kernel : kernels::decode_kernels()) {
    if (!kernel.available()) continue;
    bool escaped = start;
    std::string out = decode(kernel.run, in.substr(0, cut), escaped);
    out += decode(kernel.run, in.substr(cut), escaped);
    if (out != expected || escaped != expected_escaped) {
      fail("decode", kernel.name);
    }
  }

  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0, bytes, static_cast<unsigned>(cut)), bytes + cut,
            static_cast<unsigned>(in.size() - cut)));
  for (const kernels::CrcKernel& kernel : kernels::crc_kernels()) {
    if (!kernel.available()) continue;
    if (kernel.run(kernel.run(0, bytes, cut), bytes + cut, in.size() - cut) !=
        crc) {
      fail("CRC", kernel.name);
    }
  }
  return 0;
}
