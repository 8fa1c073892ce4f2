// Names between the UTF-8 of the run and the UTF-16 of the Win32 calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

// Writes `text` as zero-terminated UTF-16 into `out`; gives its length in
// UTF-16 units, -ENAMETOOLONG when it does not fit in `size` units with the
// zero, or -EILSEQ when it is no UTF-8 (a surrogate's three bytes included).
int to_utf16(std::string_view text, wchar_t* out, std::size_t size);

// Writes `length` UTF-16 units as zero-terminated UTF-8 into `out`; gives
// its length in bytes, -ERANGE when it does not fit in `size` bytes, or
// -EILSEQ when the UTF-16 holds a surrogate without its pair.
int to_utf8(const wchar_t* text, std::size_t length, char* out,
            std::size_t size);

// As to_utf8(), but a surrogate without its pair becomes its own three bytes
// (as in WTF-8), which to_utf16() refuses: a command-line argument that no
// file can have keeps its form, and is never read as another name.
int to_argument_utf8(const wchar_t* text, std::size_t length, char* out,
                     std::size_t size);

// How many of the `size` bytes end no further than the last whole UTF-8
// sequence: the rest, at most 3 bytes, is the start of a sequence that
// goes on in the bytes that follow.
std::size_t whole_utf8(const char* text, std::size_t size);

}  // namespace textio
