#include "app/block_check.h"

#include <zlib.h>

#include <cstring>
#include <optional>

#include "app/ascii_case.h"

namespace app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The value of the field `name` (in lower case) of a keyword line: fields
// are name=value words between blanks, in any order.
std::optional<std::string_view> field(std::string_view line,
                                      std::string_view name) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    std::size_t word_end = at;
    while (word_end < line.size() && !is_blank(line[word_end])) ++word_end;
    const std::string_view word = line.substr(at, word_end - at);
    if (word.size() > name.size() && word[name.size()] == '=' &&
        starts_with_folded(word, name)) {
      return word.substr(name.size() + 1);
    }
    at = word_end;
  }
  return std::nullopt;
}

// A size is a decimal number that fits 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A CRC counts only as 1 to 8 hexadecimal digits, in any case: real posts
// show short ones, and longer ones that no CRC-32 can be.
std::optional<std::uint32_t> hexadecimal(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const char f = fold(c);
    std::uint32_t digit = 0;
    if (f >= '0' && f <= '9') {
      digit = static_cast<std::uint32_t>(f - '0');
    } else if (f >= 'a' && f <= 'f') {
      digit = static_cast<std::uint32_t>(f - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Decodes a run of plain bytes, which the compiler does many at a time.
unsigned char* decode_plain(const char* from, std::size_t size,
                            unsigned char* to) {
  for (std::size_t i = 0; i < size; ++i) {
    to[i] = static_cast<unsigned char>(from[i] - 42);
  }
  return to + size;
}

}  // namespace

// The buffers need no clearing: only the bytes that `pending_` counts are
// read. (A fresh BlockCheck assigned here would be 8 KiB on the stack.)
void BlockCheck::start(std::string_view ybegin) {
  multi_part_ = field(ybegin, "part").has_value();
  escaped_ = false;
  diverged_ = false;
  read_size_ = repaired_size_ = 0;
  read_crc_ = repaired_crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  pending_ = read_pending_ = 0;
}

void BlockCheck::data(std::string_view piece, textio::PieceEnd end,
                      bool dropped) {
  if (end == textio::PieceEnd::line_end) piece.remove_suffix(1);
  // A dropped dot makes the form as read one byte longer.
  if (pending_ + piece.size() > sizeof decoded_ ||
      read_pending_ + piece.size() + 1 > sizeof read_decoded_) {
    flush();
  }
  if (dropped) {
    // The dot decodes in the form as read only, which from here on gathers
    // its bytes apart.
    if (!diverged_) flush();
    diverged_ = true;
    read_decoded_[read_pending_++] = '.' - 42;
    piece.remove_prefix(1);
  }
  const char* from = piece.data();
  const char* const last = from + piece.size();
  unsigned char* to = decoded_ + pending_;
  // A CR is no data; it is seldom there at all.
  const bool has_cr = std::memchr(from, '\r', piece.size()) != nullptr;
  while (from < last) {
    if (escaped_) {
      escaped_ = false;
      *to++ = static_cast<unsigned char>(*from++ - 106);
      continue;
    }
    const auto left = static_cast<std::size_t>(last - from);
    const char* equals = static_cast<const char*>(std::memchr(from, '=', left));
    const char* const run_end = equals != nullptr ? equals : last;
    const auto run = static_cast<std::size_t>(run_end - from);
    if (!has_cr) {
      to = decode_plain(from, run, to);
    } else {
      for (const char* at = from; at < run_end; ++at) {
        if (*at != '\r') *to++ = static_cast<unsigned char>(*at - 42);
      }
    }
    from = run_end;
    if (from < last) {
      escaped_ = true;
      ++from;
    }
  }
  // A '=' that ends its line gives nothing.
  if (end == textio::PieceEnd::line_end) escaped_ = false;
  const std::size_t first = pending_;
  pending_ = static_cast<std::size_t>(to - decoded_);
  if (diverged_) {
    std::memcpy(read_decoded_ + read_pending_, decoded_ + first,
                pending_ - first);
    read_pending_ += pending_ - first;
  }
}

BlockResult BlockCheck::finish(std::string_view yend) {
  flush();
  BlockResult result;
  const auto size_field = field(yend, "size");
  const auto size = size_field ? decimal(*size_field) : std::nullopt;
  if (!size) return result;
  result.checked = true;
  const auto crc_field = field(yend, multi_part_ ? "pcrc32" : "crc32");
  const auto crc = crc_field ? hexadecimal(*crc_field) : std::nullopt;
  result.with_crc = crc.has_value();
  result.read_passes = read_size_ == *size && (!crc || read_crc_ == *crc);
  result.repaired_passes =
      repaired_size_ == *size && (!crc || repaired_crc_ == *crc);
  return result;
}

// Until a dot is dropped both forms decode alike, and one CRC serves both.
void BlockCheck::flush() {
  repaired_crc_ = static_cast<std::uint32_t>(
      crc32(repaired_crc_, decoded_, static_cast<unsigned>(pending_)));
  repaired_size_ += pending_;
  if (!diverged_) {
    read_crc_ = repaired_crc_;
    read_size_ = repaired_size_;
  } else {
    read_crc_ = static_cast<std::uint32_t>(
        crc32(read_crc_, read_decoded_, static_cast<unsigned>(read_pending_)));
    read_size_ += read_pending_;
  }
  pending_ = 0;
  read_pending_ = 0;
}

}  // namespace app
