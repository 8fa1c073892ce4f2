/*
 * Converts names between UTF-8 and UTF-16 through the Win32 calls, into buffers the caller owns;
 * each function adds the zero itself and returns the length without it, or a negative errno value.
 */
#include "textio/win32_utf8.h"

#include <windows.h>

#include <cerrno>

namespace textio {

int to_utf16(std::string_view text, wchar_t* out, std::size_t size) {
  if (text.empty()) {
    if (size == 0) return -ENAMETOOLONG;
    out[0] = L'\0';
    return 0;
  }
  // The casts to int below need these upper bounds. Size 1 would pass room 0, which only asks for
  // the length and writes nothing.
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
  // An empty name is answered here because the Win32 call fails on a length of 0.
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  if (size < 2) return -ERANGE;
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out,
                          static_cast<int>(size) - 1, nullptr, nullptr);
  if (bytes <= 0) return -ERANGE;
  out[bytes] = '\0';
  return bytes;
}

}  // namespace textio
