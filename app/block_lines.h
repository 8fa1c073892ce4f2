// How both passes tell one line of a post from another: the one rule of
// markers and dots, and the line buffer they read into.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/ascii_case.h"

namespace app {

// The room for one piece of a line; a piece holds at most kPieceLimit
// bytes of it, and only a line's first piece can be a marker or lose a dot.
constexpr std::size_t kLineBuffer = 2048;
constexpr std::size_t kPieceLimit = kLineBuffer - 1;

// Whether a line outside a block opens one; `first` is its first piece,
// never empty.
inline bool opens_block(std::string_view first) {
  return first[0] == '=' && starts_with_folded(first, "=ybegin");
}

// What a line inside a block is, by its first piece (never empty).
enum class BlockLine {
  data,         // encoded data that begins with no dot
  doubled_dot,  // begins with two dots: the repair drops the first
  single_dot,   // begins with exactly one dot, as no stuffed line does
  yend,         // ends the block
  ybegin,       // a block's start inside a block
  ypart,        // a multi-part post's keyword line, not data
};

inline BlockLine block_line(std::string_view first) {
  if (first[0] == '.') {
    return first.size() >= 2 && first[1] == '.' ? BlockLine::doubled_dot
                                                : BlockLine::single_dot;
  }
  if (first[0] != '=') return BlockLine::data;
  if (starts_with_folded(first, "=yend")) return BlockLine::yend;
  if (starts_with_folded(first, "=ybegin")) return BlockLine::ybegin;
  if (starts_with_folded(first, "=ypart")) return BlockLine::ypart;
  return BlockLine::data;
}

}  // namespace app
