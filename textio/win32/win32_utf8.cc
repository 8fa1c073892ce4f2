/*
 * Converts names between UTF-8 and UTF-16 in buffers the caller owns, with no state kept between
 * calls. to_utf16() and to_utf8() are strict and leave the work to the Win32 calls, while
 * to_argument_utf8() encodes by hand, since the strict call fails on a lone surrogate. The
 * converters return a length without the zero, or a negative errno value. whole_utf8() converts
 * nothing: it finds where a block of bytes can be split.
 */
#include "textio/win32/win32_utf8.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>

namespace textio {
namespace {

bool is_high_surrogate(std::uint32_t unit) {
  return unit >= 0xd800 && unit < 0xdc00;
}
bool is_low_surrogate(std::uint32_t unit) {
  return unit >= 0xdc00 && unit < 0xe000;
}

// The bytes of one code point (or lone surrogate) at out[at]; false when
// they do not fit before out[size - 1], the buffer of the zero.
bool put_code_point(std::uint32_t code, char* out, std::size_t size,
                    std::size_t& at) {
  char bytes[4];
  std::size_t count = 0;
  if (code < 0x80) {
    bytes[count++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[count++] = static_cast<char>(0xc0 | (code >> 6));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    bytes[count++] = static_cast<char>(0xe0 | (code >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3f));
  } else {
    bytes[count++] = static_cast<char>(0xf0 | (code >> 18));
    bytes[count++] = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3f));
  }
  // Equality fails too, which keeps one byte for the zero: with `at` 0 and size 4, three bytes fit
  // and four do not. Nothing is written on failure.
  if (at + count >= size) return false;
  for (std::size_t i = 0; i < count; ++i) out[at++] = bytes[i];
  return true;
}

// The length of the sequence that `lead` begins; 1 for a byte that begins
// none, which stands alone.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0 && lead < 0xf0) return 3;
  if (lead >= 0xc0 && lead < 0xe0) return 2;
  return 1;
}

}  // namespace

int to_utf16(std::string_view text, wchar_t* out, std::size_t size) {
  if (text.empty()) {
    if (size == 0) return -ENAMETOOLONG;
    out[0] = L'\0';
    return 0;
  }
  // With size 1 the call below would be given room 0, which asks it for the needed length without
  // writing, and out[length] would then land past the buffer.
  if (size < 2 || text.size() > 0x7fffffff || size > 0x7fffffff) {
    return -ENAMETOOLONG;
  }
  const int length = MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
      out, static_cast<int>(size) - 1);
  if (length > 0) {
    out[length] = L'\0';
    return length;
  }
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? -ENAMETOOLONG : -EILSEQ;
}

int to_utf8(const wchar_t* text, std::size_t length, char* out,
            std::size_t size) {
  if (size == 0 || length > 0x7fffffff || size > 0x7fffffff) return -ERANGE;
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  if (size < 2) return -ERANGE;
  const int bytes = WideCharToMultiByte(
      CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out,
      static_cast<int>(size) - 1, nullptr, nullptr);
  if (bytes <= 0) {
    return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? -EILSEQ : -ERANGE;
  }
  out[bytes] = '\0';
  return bytes;
}

int to_argument_utf8(const wchar_t* text, std::size_t length, char* out,
                     std::size_t size) {
  if (size == 0) return -ERANGE;
  std::size_t at = 0;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    if (is_high_surrogate(code) && i + 1 < length &&
        is_low_surrogate(static_cast<std::uint16_t>(text[i + 1]))) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
      // Each half carries 10 bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    // On this return `out` may hold the earlier code points with no zero after them.
    if (!put_code_point(code, out, size, at)) return -ERANGE;
  }
  out[at] = '\0';
  return static_cast<int>(at);
}

std::size_t whole_utf8(const char* text, std::size_t size) {
  // The last lead byte among the last 3, if a sequence it begins is cut.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xc0) == 0x80) continue;
    // For 61 e2 82 the lead e2 is found at back = 2 and needs 3 bytes, so 1 is returned and e2 82
    // wait for the next bytes.
    return sequence_length(byte) > back ? size - back : size;
  }
  // Reached when the block is empty or its last bytes, up to three, are all continuation bytes.
  // Three of them already complete the longest sequence, so nothing is held back.
  return size;
}

}  // namespace textio
