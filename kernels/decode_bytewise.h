// The yEnc decoding of one byte at a time, without a branch: the rest that
// fills no vector, and the vectors that hold an escape or a CR in the
// portable decoder. An escape or a CR is as likely anywhere, and a branch
// on it would be guessed wrong every time.
#pragma once

namespace kernels {

inline unsigned char* decode_bytewise(const char* from, const char* last,
                                      unsigned char* to, bool& escaped_state) {
  bool escaped = escaped_state;
  for (; from < last; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    const bool plain = c != '=' && c != '\r';
    *to = static_cast<unsigned char>(c - 42 - (escaped ? 64 : 0));
    to += escaped || plain ? 1 : 0;
    escaped = !escaped && c == '=';
  }
  escaped_state = escaped;
  return to;
}

}  // namespace kernels
