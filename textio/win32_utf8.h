// Names between the UTF-8 of the run and the UTF-16 of the Win32 calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

// Writes `text` as zero-terminated UTF-16 into `out`; gives its length in
// UTF-16 units, -ENAMETOOLONG when it does not fit in `size` units with the
// zero, or -EILSEQ when it is no UTF-8.
int to_utf16(std::string_view text, wchar_t* out, std::size_t size);

// Writes `length` UTF-16 units as zero-terminated UTF-8 into `out`; gives
// its length in bytes, or -ERANGE when it does not fit in `size` bytes.
int to_utf8(const wchar_t* text, std::size_t length, char* out,
            std::size_t size);

}  // namespace textio
