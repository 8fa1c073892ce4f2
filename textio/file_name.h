// Name handling shared by every open by name: trailing white space, and the
// full name that the two 260-byte limits are measured on.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

// A name of this many characters or more is too long, and so is one whose
// full name does not fit in this many bytes with its terminating zero byte.
constexpr std::size_t kNameLimit = 260;

// The name without the blanks, HT, LF, VT, FF and CR at its end.
std::string_view strip_trailing_space(std::string_view name);

// Writes the full name of `name` into `out`: prefixed with `directory` and a
// '/' when relative, with ".", ".." and repeated '/' folded as text. Gives
// its length, or 0 when it does not fit in `size` bytes with a zero byte.
std::size_t full_name(std::string_view name, std::string_view directory,
                      char* out, std::size_t size);

}  // namespace textio
