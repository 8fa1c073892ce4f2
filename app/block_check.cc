#include "app/block_check.h"

#include <zlib.h>

#include <cstring>
#include <experimental/simd>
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

namespace simd = std::experimental;
using Bytes = simd::native_simd<unsigned char>;
constexpr unsigned char kEquals = '=';
constexpr unsigned char kCr = '\r';
constexpr unsigned char k42 = 42;

// Decodes [from, last) to `to` and gives the end of what it wrote; a '='
// at the end leaves `escaped` set for the next piece. On locals only: the
// bytes written could be any member as far as the compiler knows.
unsigned char* decode(const char* from, const char* last, unsigned char* to,
                      bool& escaped_state) {
  bool escaped = escaped_state;
  // Byte by byte without a branch: an escape or a CR is as likely anywhere,
  // and a branch on it would be guessed wrong every time.
  const auto bytewise = [&escaped, &to](const char* at, const char* end) {
    for (; at < end; ++at) {
      const auto c = static_cast<unsigned char>(*at);
      const bool plain = c != '=' && c != '\r';
      *to = static_cast<unsigned char>(c - 42 - (escaped ? 64 : 0));
      to += escaped || plain ? 1 : 0;
      escaped = !escaped && c == '=';
    }
  };
  // A vector of bytes at a time; one that holds a '=' or a CR, or follows a
  // '=', byte by byte.
  constexpr auto kWidth = static_cast<std::ptrdiff_t>(Bytes::size());
  for (; last - from >= kWidth; from += kWidth) {
    const Bytes bytes(reinterpret_cast<const unsigned char*>(from),
                      simd::element_aligned);
    if (escaped ||
        simd::any_of(bytes == Bytes(kEquals) || bytes == Bytes(kCr))) {
      bytewise(from, from + kWidth);
      continue;
    }
    const Bytes decoded = bytes - Bytes(k42);
    decoded.copy_to(to, simd::element_aligned);
    to += kWidth;
  }
  bytewise(from, last);
  escaped_state = escaped;
  return to;
}

}  // namespace

void BlockCheck::start(std::string_view ybegin, Forms forms) {
  multi_part_ = field(ybegin, "part").has_value();
  restart();
  forms_ = forms;
}

// The buffers need no clearing: only the bytes that `pending_` counts are
// read. (A fresh BlockCheck assigned here would be 8 KiB on the stack.)
void BlockCheck::restart() {
  forms_ = Forms::repaired;
  dropped_ = 0;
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
  if (dropped && forms_ == Forms::repaired) {
    ++dropped_;
    piece.remove_prefix(1);
  } else if (dropped) {
    // The dot decodes in the form as read only, which from here on gathers
    // its bytes apart; what came before is the same in both.
    if (!diverged_) flush();
    diverged_ = true;
    read_decoded_[read_pending_++] = '.' - 42;
    piece.remove_prefix(1);
  }
  unsigned char* const to = decode(piece.data(), piece.data() + piece.size(),
                                   decoded_ + pending_, escaped_);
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
  result.repaired_passes =
      repaired_size_ == *size && (!crc || repaired_crc_ == *crc);
  if (forms_ == Forms::both) {
    result.read_passes = read_size_ == *size && (!crc || read_crc_ == *crc);
  } else if (dropped_ == 0) {
    result.read_passes = result.repaired_passes;  // the same bytes
  } else if (repaired_size_ + dropped_ == *size) {
    result.read_passes = !crc;
    result.read_unknown = crc.has_value();
  }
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
