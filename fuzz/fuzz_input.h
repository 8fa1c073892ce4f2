// How the fuzz targets read their settings from the head of a fuzzed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/host.h"

namespace fuzz_input {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // `count` read sizes of 1 to 4096 bytes, two input bytes each.
  std::vector<std::size_t> reads(std::size_t count) {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned low = byte();
      const unsigned high = byte();
      sizes.push_back(1 + ((high << 8 | low) % 4096));
    }
    return sizes;
  }
  // Whatever is left: the input file.
  std::string rest() {
    const std::size_t from = at_ < size_ ? at_ : size_;
    at_ = size_;
    return std::string(reinterpret_cast<const char*>(data_) + from,
                       size_ - from);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline textio::HandleKind input_kind(unsigned bits) {
  switch (bits & 3) {
    case 1:
      return textio::HandleKind::char_device;
    case 2:
      return textio::HandleKind::pipe;
    default:
      return textio::HandleKind::regular;
  }
}

}  // namespace fuzz_input
