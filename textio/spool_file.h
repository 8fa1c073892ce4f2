// A stream over a temporary file that keeps one stretch of text at a
// time: appended in order, read back from its start, then let go. The
// text waits in a buffer of fixed size, and only what does not fit goes
// to the file: a block of a usual post's part never reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/stream.h"

namespace textio {

class SpoolFile final : public Stream {
 public:
  // Room for a part of 3,000 lines of 128 bytes, and more, as posted
  // stuffed; the file is read back in pieces of kReadSize.
  static constexpr std::size_t kBufferSize = 524288;
  static constexpr std::size_t kReadSize = 65536;
  // What the spool holds goes out through a space of this much text, in
  // writes of that size, which a pipe's reader takes at once.
  static constexpr std::size_t kBurstSize = 65536;

  // `room`, at most kBufferSize, is how much of the buffer a stretch
  // fills before it goes to the file.
  SpoolFile(Host& host, ErrorNumber& error, int handle, HandleInfo info,
            std::size_t room = kBufferSize)
      : Stream(host, error, handle, info, OpenFor::writing),
        room_(room < kBufferSize ? room : kBufferSize) {}

  // Keeps `text`, of at most the buffer's room, after what is kept. False when
  // the file does not take what the buffer hands it: what was kept before is
  // still there to read back, `text` is not kept, and nothing is recorded.
  bool append(std::string_view text);
  // The next stretch of what is kept, in order, in `chunk`; empty at the
  // end. False when a read of the file fails, with the failure recorded:
  // what the file held is lost.
  bool read_back(std::string_view& chunk);
  // Reads back from the start again.
  void rewind() {
    read_ = 0;
    reading_ = false;
    buffer_given_ = false;
  }
  // Lets go of what is kept: the next append begins a new stretch.
  void clear();
  // The space for OutputStream::begin_burst(), twice kBurstSize.
  std::span<char> burst_space() { return burst_; }
  // A failed close is not recorded: nothing that it held is still needed.
  int close() override { return close_handle(Report::earlier_fault); }

 private:
  bool write_out();

  std::uint64_t in_file_ = 0;  // bytes of the stretch in the file, from 0
  std::uint64_t read_ = 0;     // of which read back
  bool reading_ = false;       // read_back() has begun
  bool buffer_given_ = false;  // read_back() has given the buffer
  // The file holds an earlier stretch, or its position is past 0.
  bool used_ = false;
  std::size_t filled_ =
      0;  // bytes of the stretch in the buffer, after the file's
  const std::size_t room_;
  alignas(4096) char buffer_[kBufferSize];
  alignas(4096) char back_[kReadSize];
  alignas(4096) char burst_[2 * kBurstSize];
};

}  // namespace textio
