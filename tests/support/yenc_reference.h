// yEnc's decoding byte by byte, the reference that the decoders and the
// model are held to: each byte c gives c - 42, or c - 106 after a '=' that
// escapes it (a CR too); an unescaped '=' or CR gives nothing. `escaped`
// carries a '=' that ended the last call.
#pragma once

#include <string>
#include <string_view>

namespace yenc_reference {

inline std::string decode(std::string_view in, bool& escaped) {
  std::string out;
  for (const char c : in) {
    if (escaped) {
      out += static_cast<char>(c - 42 - 64);
      escaped = false;
    } else if (c == '=') {
      escaped = true;
    } else if (c != '\r') {
      out += static_cast<char>(c - 42);
    }
  }
  return out;
}

}  // namespace yenc_reference
