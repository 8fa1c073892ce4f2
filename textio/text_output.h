// A text stream for writing: gathers text in one buffer of 4096 bytes of
// text, each LF kept there as the CR LF that it becomes in the file, and
// writes it out when it is full.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "textio/piece_end.h"
#include "textio/stream.h"

namespace textio {

enum class Buffering { full, line };

class OutputStream final : public Stream {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  OutputStream(Host& host, ErrorNumber& error, int handle, HandleInfo info,
               Buffering buffering)
      : Stream(host, error, handle, info, OpenFor::writing),
        buffering_(buffering),
        piece_limit_(buffering == Buffering::full ? kBufferSize : 0) {}

  // Takes all of `text` and gives its size, 0 for an empty text, or -1 when
  // the stream has failed or a write-out fails on the way.
  std::ptrdiff_t write(std::string_view text);
  // The same for a line piece: `piece` holds no LF but maybe its last
  // byte, and `end` says whether it does. True when the stream took it.
  // While the piece fits in the buffer it is stored without a search for
  // LFs in it; this is the copy of every piece, so it is inline.
  bool write_piece(std::string_view piece, PieceEnd end) {
    const std::size_t size = piece.size();
    // One test: `piece_limit_` is 0 for a line-buffered or failed stream,
    // which sends every piece but an empty one the long way.
    if (count_ + size > piece_limit_) return write_long_piece(piece, end);
    count_ += size;
    char* const to = to_;
    std::size_t run = size;
    if (end == PieceEnd::line_end) {
      --run;
      to[run] = '\r';
      to[run + 1] = '\n';
      to_ = to + size + 1;
    } else {
      to_ = to + size;
    }
    // The copy comes last, so that no value has to outlive the call.
    std::memcpy(to, piece.data(), run);
    return true;
  }
  // Writes out what the buffer holds; 0 or -1.
  int flush();
  // Flushes, then closes the handle, also after a failed flush; nothing
  // more then reaches the file.
  int close() override;

  // Where the next byte goes in the file, for a regular file.
  std::uint64_t position() const {
    return written_ + static_cast<std::uint64_t>(to_ - base_);
  }
  // Writes on from `offset`, which position() gave, as if nothing had come
  // after it: the file is truncated there first when it holds more. False when
  // that fails, and the stream has failed.
  bool truncate_and_seek(std::uint64_t offset);
  // Drops what came after `offset`, which position() gave, also after a
  // failed write: the close truncates the file there, if nothing is written
  // after it.
  void truncate_at_close(std::uint64_t offset);

  // An interrupt from here on truncates the file to `length` (which position()
  // gave) before the process ends, until keep_on_interrupt() or the close;
  // for a regular file only. Armed or not, while the file reaches past the
  // bytes written, as after a truncation that failed, an interrupt truncates it
  // there.
  void truncate_on_interrupt(std::uint64_t length) {
    armed_ = true;
    armed_length_ = length;
    arm();
  }
  void keep_on_interrupt() {
    armed_ = false;
    arm();
  }
  // Takes no more text, and writes nothing more: for a console stream that
  // is a file which must not change.
  void silence() {
    stop();
    piece_limit_ = 0;
  }

  // Gathers text in `space` instead of the stream's own buffer until
  // end_burst(), up to half of its size (each LF takes two bytes there):
  // a long text then goes out in a few large writes, which a pipe's reader
  // takes at once. What the stream's buffer held goes out first. False
  // when a write-out fails.
  bool begin_burst(std::span<char> space);
  // Writes out what the space holds, and goes back to the stream's own
  // buffer. False when a write-out fails.
  bool end_burst();
  // Asks for a pipe of at least `size` bytes, where the stream writes into
  // a pipe; nothing else changes whether or not the system grants it.
  void ask_for_pipe(std::size_t size);

 private:
  bool write_long_piece(std::string_view piece, PieceEnd end);
  bool store(const char* data, std::size_t size);
  bool drain();
  bool write_all(const char* data, std::size_t size);
  void use_buffer(char* base, std::size_t capacity);
  void arm();
  void disarm();

  const Buffering buffering_;
  bool armed_ = false;       // an interrupt truncates the file at armed_length_
  bool host_armed_ = false;  // the host truncates this file on an interrupt
  std::uint64_t armed_length_ = 0;
  // The buffer that text gathers in, its own or a burst's, and how much
  // text it takes.
  char* base_ = buffer_;
  std::size_t capacity_ = kBufferSize;
  std::size_t count_ = 0;  // bytes of text in the buffer, at most capacity_
  // Where the next byte of the buffer goes in the file, and how far the
  // file reaches beyond that when the stream has gone back in it.
  std::uint64_t written_ = 0;
  std::uint64_t file_end_ = 0;
  // The first free byte there, after their CRs; a stream is never copied
  // or moved, so it stays in its own buffer.
  char* to_ = buffer_;
  // The most text that write_piece() may store without a look at the
  // stream: capacity_ while the stream is fully buffered and has not
  // failed, else 0.
  std::size_t piece_limit_;
  // On page boundaries, as the system copies faster from whole pages.
  alignas(4096) char buffer_[2 * kBufferSize];
};

}  // namespace textio
