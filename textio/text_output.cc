#include "textio/text_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace textio {

std::ptrdiff_t OutputStream::write(std::string_view text) {
  if (text.empty()) return 0;
  if (failed()) return -1;
  const char* data = text.data();
  std::size_t size = text.size();
  if (buffering_ == Buffering::line) {
    // Everything up to the last LF goes out before the call returns.
    const std::size_t last_lf = std::string_view(data, size).rfind('\n');
    if (last_lf != std::string_view::npos) {
      const std::size_t head = last_lf + 1;
      if (!store(data, head) || !drain()) return -1;
      data += head;
      size -= head;
    }
  }
  if (!store(data, size)) return -1;
  return static_cast<std::ptrdiff_t>(text.size());
}

// A piece that does not fit is split where the buffer ends; as only its
// last byte can be an LF, there is nothing to search for.
bool OutputStream::write_long_piece(std::string_view piece, PieceEnd end) {
  if (buffering_ == Buffering::line || failed() || piece.empty()) {
    return write(piece) >= 0;
  }
  const char* data = piece.data();
  std::size_t run = piece.size() - (end == PieceEnd::line_end ? 1 : 0);
  for (;;) {
    const std::size_t space = capacity_ - count_;
    const std::size_t take = run < space ? run : space;
    std::memcpy(to_, data, take);
    to_ += take;
    count_ += take;
    data += take;
    run -= take;
    if (run == 0 && end == PieceEnd::inside_line) return true;
    if (count_ == capacity_ && !drain()) return false;
    if (run == 0) {
      to_[0] = '\r';
      to_[1] = '\n';
      to_ += 2;
      ++count_;
      return true;
    }
  }
}

// A point still in the buffer is reached there. A point in the file drops
// the whole buffer and truncates the file there before it is written over, so
// that the file never holds what came after the point beside what comes
// now. Where the truncation fails the file is written over all the same, and
// what it holds beyond the last byte written is truncated at the close.
bool OutputStream::truncate_and_seek(std::uint64_t offset) {
  if (failed()) return false;
  const bool in_file = offset < written_;
  truncate_at_close(offset);
  if (!in_file) return true;
  if (try_truncate_to(offset)) file_end_ = offset;
  arm();
  if (seek_to(offset)) return true;
  piece_limit_ = 0;
  return false;
}

void OutputStream::truncate_at_close(std::uint64_t offset) {
  if (offset >= written_) {
    const auto held = static_cast<std::uint64_t>(to_ - base_);
    to_ = base_ + std::min(offset - written_, held);
    count_ = static_cast<std::size_t>(to_ - base_) -
             static_cast<std::size_t>(std::count(base_, to_, '\n'));
    return;
  }
  to_ = base_;
  count_ = 0;
  file_end_ = std::max(file_end_, written_);
  written_ = offset;
  arm();
}

// The truncation that an interrupt makes: at the armed length, and no further
// than the bytes written while the file holds more past them; what lies there
// is of a form that the run has written over.
void OutputStream::arm() {
  const bool past_written = file_end_ > written_;
  if (!armed_ && !past_written) {
    disarm();
    return;
  }
  std::uint64_t length = armed_ ? armed_length_ : written_;
  if (past_written) length = std::min(length, written_);
  cut_on_interrupt_at(length);
  host_armed_ = true;
}

// Only the stream that armed the host's one truncation takes it back.
void OutputStream::disarm() {
  if (host_armed_) keep_on_interrupt_all();
  host_armed_ = false;
}

bool OutputStream::begin_burst(std::span<char> space) {
  const bool drained = failed() || drain();
  use_buffer(space.data(), space.size() / 2);
  return drained && !failed();
}

bool OutputStream::end_burst() {
  const bool drained = failed() || drain();
  use_buffer(buffer_, kBufferSize);
  return drained && !failed();
}

// The buffer is swapped empty: what it held has gone out, or the stream
// has failed and writes nothing more. A failed or line-buffered stream
// keeps its piece limit of 0.
void OutputStream::use_buffer(char* base, std::size_t capacity) {
  base_ = to_ = base;
  count_ = 0;
  capacity_ = capacity;
  if (piece_limit_ != 0) piece_limit_ = capacity;
}

void OutputStream::ask_for_pipe(std::size_t size) {
  if (info().kind == HandleKind::pipe) grow_pipe(size);
}

int OutputStream::flush() {
  if (failed()) return -1;
  return drain() ? 0 : -1;
}

// After a failed flush nothing more reaches the file, but the handle is
// closed all the same, and the report keeps the write's fault.
// What the file holds beyond the last byte written goes, so that it is an
// exact beginning of what was written, also after a failed write.
int OutputStream::close() {
  piece_limit_ = 0;  // a closed stream takes no more pieces
  const bool flushed = !((failed() || count_ > 0) && flush() != 0);
  const bool truncated = file_end_ <= written_ || truncate_to(written_);
  armed_ = false;
  disarm();  // the handle's number may soon be another file's
  if (!flushed || !truncated) {
    close_handle(Report::earlier_fault);
    return -1;
  }
  return close_handle();
}

// A buffer that the last byte fills exactly stays in memory until more text,
// a flush or the close comes. Each LF is stored as CR LF.
bool OutputStream::store(const char* data, std::size_t size) {
  while (size > 0) {
    if (count_ == capacity_ && !drain()) return false;
    const std::size_t space = capacity_ - count_;
    std::size_t take = size < space ? size : space;
    const void* lf = std::memchr(data, '\n', take);
    if (lf != nullptr) {
      take = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    }
    std::memcpy(to_, data, take);
    to_ += take;
    count_ += take;
    data += take;
    size -= take;
    if (lf != nullptr) {
      *to_++ = '\r';
      *to_++ = '\n';
      ++count_;
      ++data;
      --size;
    }
  }
  return true;
}

// The buffer is empty afterwards, whether or not the write-out worked.
bool OutputStream::drain() {
  if (count_ == 0) return true;
  const bool ok = write_all(base_, static_cast<std::size_t>(to_ - base_));
  count_ = 0;
  to_ = base_;
  return ok;
}

// A short write is followed by a write of the rest; a system that takes
// nothing at all has failed.
bool OutputStream::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t put = write_some(data, size);
    if (put < 0) {
      piece_limit_ = 0;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    const std::uint64_t before = written_;
    written_ += static_cast<std::uint64_t>(put);
    // Where the file reached past the bytes written, the truncation moves on.
    if (file_end_ > before) arm();
  }
  return true;
}

}  // namespace textio
