// What the stream tests learn of a stream through its public calls alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace stream_probe {

// A line piece as the pass takes it, and whether it ends its line.
using Piece = std::pair<std::string, textio::PieceEnd>;

// The piece as the table of a test gives it: one that ends with an LF
// ends its line.
inline Piece piece_of(std::string_view bytes) {
  const bool line_end = !bytes.empty() && bytes.back() == '\n';
  return {std::string(bytes), line_end ? textio::PieceEnd::line_end
                                       : textio::PieceEnd::inside_line};
}

inline std::vector<Piece> pieces_of(const std::vector<std::string>& list) {
  std::vector<Piece> pieces;
  pieces.reserve(list.size());
  for (const std::string& bytes : list) pieces.push_back(piece_of(bytes));
  return pieces;
}

// The next piece, or nothing at the end of the input and after a failure.
inline bool next(textio::InputStream& in, std::size_t capacity, Piece& got) {
  std::string_view piece;
  textio::PieceEnd end{};
  if (!in.next_piece(capacity, piece, end)) return false;
  got = {std::string(piece), end};
  return true;
}

// Every piece up to the end; stops at 100, for a stream that never ends.
inline std::vector<Piece> all_pieces(textio::InputStream& in,
                                     std::size_t capacity) {
  std::vector<Piece> pieces;
  for (Piece piece; pieces.size() <= 100 && next(in, capacity, piece);) {
    pieces.push_back(piece);
  }
  return pieces;
}

// How the stream buffers, told by what reaches the system: a line-buffered
// stream writes a line out when it ends. The probe writes an LF.
inline textio::Buffering buffering_of(textio::OutputStream& out,
                                      const testing_host::FakeHost& host) {
  const std::size_t writes = host.write_log.size();
  out.write("\n");
  return host.write_log.size() > writes ? textio::Buffering::line
                                        : textio::Buffering::full;
}

}  // namespace stream_probe
