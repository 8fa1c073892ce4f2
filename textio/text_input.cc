#include "textio/text_input.h"

#include <cstring>

namespace textio {
namespace {
constexpr char kCtrlZ = 26;
}

bool is_device(HandleKind kind) { return kind == HandleKind::char_device; }

std::size_t InputStream::read_piece(char* line, std::size_t capacity) {
  const std::string_view piece = next_piece(line, capacity);
  if (piece.empty()) return 0;
  if (piece.data() != line) std::memcpy(line, piece.data(), piece.size());
  line[piece.size()] = '\0';
  return piece.size();
}

// The window holds the bytes as read; a CR in it is never its last byte
// unless the input has ended, so the LF of a CR LF is always in sight. As a
// piece ends at its first LF, the one CR LF that a piece can hold is the one
// that ends it: that CR is turned into the LF, and the LF skipped.
std::string_view InputStream::gather_piece(char* line, std::size_t capacity) {
  if (failed_ || capacity < 2) return {};
  const std::size_t limit = capacity - 1;
  std::size_t stored = 0;
  while (stored < limit) {
    if (next_ == end_ && !refill()) break;
    char* const from = buffer_ + next_;
    const std::size_t want = limit - stored;
    const std::size_t ready = end_ - next_;
    // One byte more than wanted: a CR LF at the end makes one byte.
    const std::size_t scan = ready < want + 1 ? ready : want + 1;
    const void* lf = std::memchr(from, '\n', scan);
    std::size_t size = 0;  // bytes of the piece taken from the window
    std::size_t used = 0;  // bytes of the window they take
    bool ends = true;
    if (lf != nullptr) {
      const auto at =
          static_cast<std::size_t>(static_cast<const char*>(lf) - from);
      if (at > 0 && from[at - 1] == '\r') {
        from[at - 1] = '\n';
        size = at;
        used = at + 1;
      } else {
        // An LF that would be byte `want` + 1 begins the next piece.
        size = used = at < want ? at + 1 : want;
      }
    } else if (scan > want) {
      size = used = want;
    } else {
      size = used = ready;
      ends = size == want;
    }
    next_ += used;
    if (stored == 0 && ends) return {from, size};
    std::memcpy(line + stored, from, size);
    stored += size;
    if (ends) break;
  }
  if (failed_ || stored == 0) return {};
  return {line, stored};
}

int InputStream::close() { return close_handle(); }

// Reads blocks until one yields text, the input ends, or a read
// fails. A block can yield nothing when all it held was a byte held back.
bool InputStream::refill() {
  next_ = end_ = 0;
  while (!at_end_ && !failed_) {
    const long got = host_.read(handle_, buffer_ + kLanding, kBlockSize);
    if (got < 0) {
      fail(static_cast<int>(-got));
      return false;
    }
    std::size_t from = kLanding;
    auto size = static_cast<std::size_t>(got);
    if (holding_) {
      holding_ = false;
      from = kLanding - 1;
      buffer_[from] = held_;
      ++size;
    }
    if (got == 0) {
      at_end_ = true;
      // A lone CR at the end is text; a disk file's last Ctrl-Z is not.
      if (size == 1 && buffer_[from] == kCtrlZ) size = 0;
    } else if (device_) {
      const void* ctrl_z = std::memchr(buffer_ + from, kCtrlZ, size);
      if (ctrl_z != nullptr) {
        size = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) -
                                        (buffer_ + from));
        at_end_ = true;
      }
    }
    if (!at_end_) {
      const char last = buffer_[from + size - 1];
      if (last == '\r' || (!device_ && last == kCtrlZ)) {
        holding_ = true;
        held_ = last;
        --size;
      }
    }
    next_ = from;
    end_ = from + size;
    if (size > 0) return true;
  }
  return false;
}

}  // namespace textio
