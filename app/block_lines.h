// How both passes tell one line of a post from another: the one rule of
// markers and dots, and the line buffer they read into.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/ascii_case.h"

namespace app {

// The buffer for one piece of a line; a piece holds at most kPieceLimit
// bytes of it, and only a line's first piece can be a marker or lose a dot.
constexpr std::size_t kLineBuffer = 2048;
constexpr std::size_t kPieceLimit = kLineBuffer - 1;

// The markers, in lower case.
inline constexpr std::string_view kBlockStart = "=ybegin";
inline constexpr std::string_view kBlockEnd = "=yend";

// Whether a line begins with `marker`; `first` is its first piece, never
// empty, as every piece below.
inline bool is_marker(std::string_view first, std::string_view marker) {
  return first[0] == '=' && starts_with_folded(first, marker);
}

// Whether a line changes whether the lines after it are inside a block: it
// opens one outside a block, and ends the block inside one. The marker is
// chosen only for a line that begins with '=', which few lines do.
inline bool is_block_marker(std::string_view first, bool in_block) {
  return first[0] == '=' &&
         starts_with_folded(first, in_block ? kBlockEnd : kBlockStart);
}

inline bool opens_block(std::string_view first) {
  return is_marker(first, kBlockStart);
}

// A line inside a block that begins with two dots loses the first.
inline bool has_doubled_dot(std::string_view first) {
  return first[0] == '.' && first.size() >= 2 && first[1] == '.';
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
    return has_doubled_dot(first) ? BlockLine::doubled_dot
                                  : BlockLine::single_dot;
  }
  if (is_marker(first, kBlockEnd)) return BlockLine::yend;
  if (is_marker(first, kBlockStart)) return BlockLine::ybegin;
  if (is_marker(first, "=ypart")) return BlockLine::ypart;
  return BlockLine::data;
}

}  // namespace app
