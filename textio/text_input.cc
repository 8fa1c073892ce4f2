#include "textio/text_input.h"

#include <cstring>

namespace textio {
namespace {
constexpr char kCtrlZ = 26;
}

bool is_device(HandleKind kind) {
  return kind == HandleKind::char_device || kind == HandleKind::pipe ||
         kind == HandleKind::socket;
}

std::size_t InputStream::read_piece(char* line, std::size_t capacity) {
  if (failed_ || capacity < 2) return 0;
  const std::size_t limit = capacity - 1;
  std::size_t stored = 0;
  while (stored < limit) {
    if (next_ == end_ && !refill()) break;
    const char* from = buffer_ + next_;
    std::size_t take = end_ - next_;
    if (take > limit - stored) take = limit - stored;
    const void* lf = std::memchr(from, '\n', take);
    if (lf != nullptr) {
      take = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
    }
    std::memcpy(line + stored, from, take);
    stored += take;
    next_ += take;
    if (lf != nullptr) break;
  }
  if (failed_ || stored == 0) return 0;
  line[stored] = '\0';
  return stored;
}

int InputStream::close() { return close_handle(); }

// Reads blocks until one yields translated text, the input ends, or a read
// fails. A block can yield nothing when all it held was a byte held back.
bool InputStream::refill() {
  next_ = end_ = 0;
  while (!at_end_ && !failed_) {
    const long got = host_.read(handle_, buffer_ + 1, kBlockSize);
    if (got < 0) {
      fail(static_cast<int>(-got));
      return false;
    }
    std::size_t from = 1;
    auto size = static_cast<std::size_t>(got);
    if (holding_) {
      holding_ = false;
      buffer_[0] = held_;
      from = 0;
      ++size;
    }
    if (got == 0) {
      at_end_ = true;
      // A lone CR at the end is text; a disk file's last Ctrl-Z is not.
      if (size == 1 && buffer_[0] == kCtrlZ) size = 0;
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
    end_ = from + translate(from, size);
    if (end_ > next_) return true;
  }
  return false;
}

// Folds each CR LF in [from, from + size) into LF, in place; gives the new
// size. A CR that is not followed by LF stays.
std::size_t InputStream::translate(std::size_t from, std::size_t size) {
  char* const start = buffer_ + from;
  const char* in = start;
  const char* const stop = start + size;
  char* out = start;
  while (in < stop) {
    const void* cr = std::memchr(in, '\r', static_cast<std::size_t>(stop - in));
    const char* run_end = cr != nullptr ? static_cast<const char*>(cr) : stop;
    const auto run = static_cast<std::size_t>(run_end - in);
    if (out != in) std::memmove(out, in, run);
    out += run;
    in = run_end;
    if (in == stop) break;
    if (in + 1 < stop && in[1] == '\n') {
      *out++ = '\n';
      in += 2;
    } else {
      *out++ = '\r';
      ++in;
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace textio
