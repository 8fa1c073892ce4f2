#include "textio/text_input.h"

#include <cstring>

namespace textio {
namespace {
constexpr char kCtrlZ = 26;
}

// For the libFuzzer target of the stream, which checks the zero byte too.
std::size_t InputStream::read_piece(char* line, std::size_t capacity) {
  std::string_view piece;
  PieceEnd end{};
  if (!next_piece(capacity, piece, end)) return 0;
  std::memcpy(line, piece.data(), piece.size());
  line[piece.size()] = '\0';
  return piece.size();
}

// The window holds the bytes as read; a CR in it is never its last byte
// unless the input has ended, so the LF of a CR LF is always in sight. As a
// piece ends at its first LF, the one CR LF that a piece can hold is the one
// that ends it: that CR is turned into the LF, and the LF skipped. A piece
// that the window cannot hold whole waits for the next block in front of it.
std::string_view InputStream::cut_piece(std::size_t capacity) {
  if (capacity < 2) return {};
  const std::size_t limit = capacity - 1;
  for (;;) {
    // No LF in the window ends a piece: a piece of the limit, the rest of
    // the input, or a read.
    char* const from = next_;
    const auto ready = static_cast<std::size_t>(end_ - next_);
    if (ready >= limit || (at_end_ && ready > 0)) {
      const std::size_t size = ready < limit ? ready : limit;
      next_ += size;
      return {from, size};
    }
    // What is moved in front of the next block, the held byte too, holds no
    // LF; only the new bytes are searched.
    std::size_t known = ready + (holding_ ? 1 : 0);
    if (at_end_ || failed() || !refill()) return {};
    // A disk file's last Ctrl-Z, held back, does not come back.
    const auto now = static_cast<std::size_t>(end_ - next_);
    if (known > now) known = now;
    std::string_view piece;
    if (cut_line(capacity, known, piece)) return piece;
  }
}

int InputStream::close() { return close_handle(); }

bool InputStream::seek(std::uint64_t offset) {
  next_ = end_ = buffer_ + kLanding;
  holding_ = false;
  at_end_ = false;
  read_ = offset;
  if (seek_to(offset)) return true;
  next_ = end_ = buffer_;
  return false;
}

// Moves the bytes of the window not yet delivered, then the held byte, down
// in front of the landing, and reads the next block behind them. A block
// can yield nothing new when all it held was a byte held back; the caller
// reads again. False after a failed read, which empties the window.
bool InputStream::refill() {
  const auto keep = static_cast<std::size_t>(end_ - next_);
  char* const start = buffer_ + kLanding - keep - (holding_ ? 1 : 0);
  if (keep > 0 && next_ != start) std::memmove(start, next_, keep);
  if (holding_) buffer_[kLanding - 1] = held_;
  next_ = start;
  end_ = buffer_ + kLanding;
  const bool held_ctrl_z = holding_ && held_ == kCtrlZ;
  holding_ = false;
  const std::ptrdiff_t got = read_some(buffer_ + kLanding, kBlockSize);
  if (got < 0) {
    next_ = end_ = buffer_;
    return false;
  }
  auto size = static_cast<std::size_t>(got);
  read_ += size;
  if (got == 0) {
    at_end_ = true;
    // A lone CR at the end is text; a disk file's last Ctrl-Z is not.
    if (held_ctrl_z) --end_;
    return true;
  }
  if (device_) {
    const void* ctrl_z = std::memchr(buffer_ + kLanding, kCtrlZ, size);
    if (ctrl_z != nullptr) {
      size = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) -
                                      (buffer_ + kLanding));
      at_end_ = true;
    }
  }
  if (!at_end_) {
    const char last = buffer_[kLanding + size - 1];
    if (last == '\r' || (!device_ && last == kCtrlZ)) {
      holding_ = true;
      held_ = last;
      --size;
    }
  }
  end_ = buffer_ + kLanding + size;
  return true;
}

}  // namespace textio
