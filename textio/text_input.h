// A text stream for reading: cuts the input into line pieces, with CR LF
// turned into LF and a closing Ctrl-Z withheld.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/stream.h"

namespace textio {

// Character devices, pipes and sockets end their text at the first Ctrl-Z;
// a disk file only withholds a Ctrl-Z that is its last byte.
bool is_device(HandleKind kind);

class InputStream final : public Stream {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  InputStream(Host& host, ErrorNumber& error, int handle, HandleInfo info)
      : Stream(host, error, handle, info, OpenFor::reading),
        device_(is_device(info.kind)) {}

  // Stores the next line piece in `line`: up to `capacity` - 1 bytes, ending
  // after the first LF if one comes within them, then a zero byte. Gives the
  // number of bytes stored, or 0 at the end of the input and after a failed
  // system read (the bytes of that piece are then lost).
  std::size_t read_piece(char* line, std::size_t capacity);
  // The same piece without the copy and the zero byte: a view of the
  // stream's own buffer, valid until the next read, when the piece lies
  // whole in it, or else of `line`, where it is gathered. Empty at the end
  // of the input and after a failed system read.
  std::string_view next_piece(char* line, std::size_t capacity);

  // Drops what is buffered and closes the handle.
  int close() override;

  bool at_end() const { return at_end_; }

 private:
  bool refill();

  const bool device_;
  bool at_end_ = false;  // no more system reads: end of file or device Ctrl-Z
  bool holding_ = false;
  char held_ = 0;         // a CR, or a disk Ctrl-Z, that ended a system read
  std::size_t next_ = 0;  // the window of bytes not yet delivered
  std::size_t end_ = 0;
  // A system read lands at [1, kBlockSize]; [0] is room for the held byte.
  char buffer_[kBlockSize + 1];
};

}  // namespace textio
