// A text stream for reading: cuts the input into line pieces, with CR LF
// turned into LF and a closing Ctrl-Z withheld.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "textio/piece_end.h"
#include "textio/stream.h"

namespace textio {

class InputStream final : public Stream {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  InputStream(Host& host, ErrorNumber& error, int handle, HandleInfo info)
      : Stream(host, error, handle, info, OpenFor::reading),
        device_(info.kind == HandleKind::char_device) {}

  // A piece holds at most this many bytes, whatever the capacity: a line
  // cut by the end of a block is moved in front of the next one, and the
  // space there is one block.
  static constexpr std::size_t kMaxPiece = 4096;

  // Gives the next line piece in `piece`, a view of the stream's own
  // buffer valid until the next read: up to `capacity` - 1 bytes (and at
  // most kMaxPiece), ending after the first LF if one comes within them;
  // and in `end` whether the piece ends its line, which the caller then
  // need not look up. False at the end of the input and after a failed
  // system read.
  bool next_piece(std::size_t capacity, std::string_view& piece,
                  PieceEnd& end) {
    // Most pieces are whole lines that lie in the window; they are cut
    // here, inline, and the rest in cut_piece().
    if (capacity > kMaxPiece + 1) capacity = kMaxPiece + 1;
    if (cut_line(capacity, 0, piece)) {
      end = PieceEnd::line_end;
      return true;
    }
    piece = cut_piece(capacity);
    if (piece.empty()) return false;
    end = piece.back() == '\n' ? PieceEnd::line_end : PieceEnd::inside_line;
    return true;
  }

  // Drops what is buffered and closes the handle.
  int close() override;

  // Where the next piece begins in the file, for a regular file.
  std::uint64_t position() const {
    return read_ - static_cast<std::uint64_t>(end_ - next_) -
           (holding_ ? 1 : 0);
  }
  // Reads on from `offset` of a regular file, which position() gave; false
  // with the failure recorded, which ends the input.
  bool seek(std::uint64_t offset);
  // Ends the input as a failed read: for an input that is found to have
  // changed since it was read.
  void fail_as_changed(int system_code) { fail_with(system_code); }

  // The same piece copied to `line`, then a zero byte. Gives the number of
  // bytes stored, or 0 where next_piece() gives false (the bytes of a piece
  // that a failed read cuts short are then lost).
  std::size_t read_piece(char* line, std::size_t capacity);

  bool at_end() const { return at_end_; }

 private:
  // Cuts the piece that an LF in the window ends, when there is one; the
  // first `known` bytes of the window hold no LF.
  bool cut_line(std::size_t capacity, std::size_t known,
                std::string_view& piece) {
    char* const from = next_;
    const auto ready = static_cast<std::size_t>(end_ - next_);
    // One byte more than a piece takes: a CR LF at the end makes one byte.
    const std::size_t scan = ready < capacity ? ready : capacity;
    const void* lf = std::memchr(from + known, '\n', scan - known);
    if (lf == nullptr) return false;
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(lf) - from);
    if (at > 0 && from[at - 1] == '\r') {
      from[at - 1] = '\n';
      next_ += at + 1;
      piece = {from, at};
      return true;
    }
    // An LF that would be byte `capacity` begins the next piece.
    if (at + 1 == capacity) return false;
    next_ += at + 1;
    piece = {from, at + 1};
    return true;
  }
  std::string_view cut_piece(std::size_t capacity);
  bool refill();

  // A character device (a terminal) ends its text at the first Ctrl-Z.
  // Every other input, a pipe or a socket as well as a disk file, only
  // withholds a Ctrl-Z that is its last byte: there 0x1A is a data byte
  // like any other.
  const bool device_;
  bool at_end_ = false;  // no more system reads: end of file or device Ctrl-Z
  std::uint64_t read_ = 0;  // bytes that the system reads gave
  bool holding_ = false;
  char held_ = 0;  // a CR, or a disk Ctrl-Z, that ended a system read
  // The window of bytes not yet delivered; empty once a read has failed.
  char* next_ = buffer_;
  char* end_ = buffer_;
  // A system read lands at kLanding, on a page of its own: the system
  // copies a block faster to a page than across two. In front of it go the
  // bytes of the window not yet delivered, then the held byte, so that a
  // line cut by the end of a block lies whole in the window.
  static constexpr std::size_t kLanding = kMaxPiece;
  alignas(4096) char buffer_[kLanding + kBlockSize];
};

}  // namespace textio
