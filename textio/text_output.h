// A text stream for writing: gathers text in one 4096-byte buffer and turns
// each LF into CR LF on the way out.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/stream.h"

namespace textio {

enum class Buffering { full, line };

class OutputStream final : public Stream {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  OutputStream(Host& host, ErrorNumber& error, int handle, HandleInfo info,
               Buffering buffering)
      : Stream(host, error, handle, info, OpenFor::writing),
        buffering_(buffering) {}

  // Takes all of `text` and gives its size, 0 for an empty text, or -1 when
  // the stream has failed or a write-out fails on the way.
  long write(std::string_view text);
  // Writes out what the buffer holds; 0 or -1.
  int flush();
  // Flushes, then closes the handle. After a failed flush the handle stays
  // open and nothing more reaches the file.
  int close() override;

  Buffering buffering() const { return buffering_; }

 private:
  bool store(const char* data, std::size_t size);
  bool drain();
  bool write_out(const char* data, std::size_t size);
  bool write_all(const char* data, std::size_t size);

  const Buffering buffering_;
  std::size_t count_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace textio
