#include "textio/spool_file.h"

#include <cerrno>
#include <cstring>

namespace textio {

bool SpoolFile::append(std::string_view text) {
  if (filled_ + text.size() > room_ && !write_out()) return false;
  std::memcpy(buffer_ + filled_, text.data(), text.size());
  filled_ += text.size();
  return true;
}

// The file begins each stretch at 0 and writes over the last one, which
// is faster than to truncate it and have the system find space anew: it grows
// to the largest stretch kept. A bad move leaves the stretch to the
// buffer alone, and the next stretch moves again. Bytes that a failed
// write did take stay in the file, and the rest in the buffer.
bool SpoolFile::write_out() {
  if (used_ && in_file_ == 0 && !try_seek_to(0)) return false;
  used_ = true;
  std::size_t done = 0;
  while (done < filled_) {
    const std::ptrdiff_t put = try_write_some(buffer_ + done, filled_ - done);
    if (put < 0) break;
    done += static_cast<std::size_t>(put);
    in_file_ += static_cast<std::uint64_t>(put);
  }
  if (done > 0) std::memmove(buffer_, buffer_ + done, filled_ - done);
  filled_ -= done;
  return filled_ == 0;
}

bool SpoolFile::read_back(std::string_view& chunk) {
  if (!reading_) {
    reading_ = true;
    if (in_file_ > 0 && !seek_to(0)) return false;
  }
  if (read_ < in_file_) {
    const std::uint64_t left = in_file_ - read_;
    const std::size_t want =
        left < kReadSize ? static_cast<std::size_t>(left) : kReadSize;
    const std::ptrdiff_t got = read_some(back_, want);
    if (got < 0) return false;
    // The file is shorter than what was written to it.
    if (got == 0) {
      fail_with(EIO);
      return false;
    }
    read_ += static_cast<std::uint64_t>(got);
    chunk = {back_, static_cast<std::size_t>(got)};
    return true;
  }
  chunk =
      buffer_given_ ? std::string_view{} : std::string_view{buffer_, filled_};
  buffer_given_ = true;
  return true;
}

void SpoolFile::clear() {
  in_file_ = 0;
  read_ = 0;
  reading_ = false;
  buffer_given_ = false;
  filled_ = 0;
}

}  // namespace textio
