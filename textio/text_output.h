// A text stream for writing: gathers text in one buffer of 4096 bytes of
// text, each LF kept there as the CR LF that it becomes in the file, and
// writes it out when it is full.
#pragma once

#include <cstddef>
#include <cstring>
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
  // The same for a line piece: a text with no LF but maybe its last byte.
  // While the piece fits in the buffer it is stored without a search for
  // LFs in it; this is the copy of every piece, so it is inline.
  long write_piece(std::string_view piece) {
    const std::size_t size = piece.size();
    if (buffering_ == Buffering::line || failed_ || size == 0 ||
        size > kBufferSize - count_) {
      return write(piece);
    }
    const bool ends_line = piece.back() == '\n';
    const std::size_t run = size - (ends_line ? 1 : 0);
    char* const to = buffer_ + used_;
    used_ += run + (ends_line ? 2 : 0);
    count_ += size;
    std::memcpy(to, piece.data(), run);
    if (ends_line) {
      to[run] = '\r';
      to[run + 1] = '\n';
    }
    return static_cast<long>(size);
  }
  // Writes out what the buffer holds; 0 or -1.
  int flush();
  // Flushes, then closes the handle, also after a failed flush; nothing
  // more then reaches the file.
  int close() override;

  Buffering buffering() const { return buffering_; }
  // Takes no more text, and writes nothing more: for a console stream that
  // is a file which must not change.
  void silence() { failed_ = true; }

 private:
  bool store(const char* data, std::size_t size);
  bool drain();
  bool write_all(const char* data, std::size_t size);

  const Buffering buffering_;
  std::size_t count_ = 0;  // bytes of text in the buffer, at most kBufferSize
  std::size_t used_ = 0;   // bytes that they take there, with their CRs
  // On page boundaries, as the system copies faster from whole pages.
  alignas(4096) char buffer_[2 * kBufferSize];
};

}  // namespace textio
