#include "app/block_check.h"

#include <zlib.h>

#include <experimental/simd>

namespace app {
namespace {

std::uint32_t crc_of(std::uint32_t crc, const unsigned char* data,
                     std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32(crc, data, static_cast<unsigned>(size)));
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

// The buffer needs no clearing: only the bytes that `pending_` counts are
// read.
void BlockCheck::start(Decoding decoding, Form form) {
  decoding_ = decoding;
  form_ = form;
  escaped_ = false;
  doubled_ = 0;
  first_ = as_read_ = {};
  pending_ = 0;
}

void BlockCheck::data(std::string_view piece, textio::PieceEnd end,
                      bool doubled) {
  if (end == textio::PieceEnd::line_end) piece.remove_suffix(1);
  if (doubled) {
    ++doubled_;
    if (decoding_ == Decoding::both) {
      // The dot decodes in the form as read only: what came before is the
      // same in both, and goes into both CRCs first.
      flush();
      const unsigned char dot = '.' - 42;
      as_read_.crc = crc_of(as_read_.crc, &dot, 1);
      ++as_read_.size;
      piece.remove_prefix(1);
    } else if (form_ == Form::repaired) {
      piece.remove_prefix(1);
    }
  }
  if (pending_ + piece.size() > kRoom) flush();
  unsigned char* const to = decode(piece.data(), piece.data() + piece.size(),
                                   decoded_ + pending_, escaped_);
  // A '=' that ends its line gives nothing.
  if (end == textio::PieceEnd::line_end) escaped_ = false;
  pending_ = static_cast<std::size_t>(to - decoded_);
}

std::optional<Digest> BlockCheck::digest(Form form) const {
  if (decoding_ == Decoding::both) {
    return form == Form::repaired ? first_ : as_read_;
  }
  if (form == form_ || doubled_ == 0) return first_;
  return std::nullopt;
}

std::uint64_t BlockCheck::size(Form form) const {
  if (decoding_ == Decoding::both) {
    return form == Form::repaired ? first_.size : as_read_.size;
  }
  if (form == form_) return first_.size;
  return form == Form::repaired ? first_.size - doubled_
                                : first_.size + doubled_;
}

// Where both forms are decoded, the form as read takes every byte of the
// repaired one, and its dots apart.
void BlockCheck::flush() {
  first_.crc = crc_of(first_.crc, decoded_, pending_);
  first_.size += pending_;
  if (decoding_ == Decoding::both) {
    as_read_.crc = crc_of(as_read_.crc, decoded_, pending_);
    as_read_.size += pending_;
  }
  pending_ = 0;
}

}  // namespace app
