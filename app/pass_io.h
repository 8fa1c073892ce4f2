// The reads and writes of a pass, a line piece at a time, with the reason
// that ends the pass recorded by the call that fails.
#pragma once

#include <string_view>

#include "app/block_lines.h"
#include "app/run_result.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace app {

struct Piece {
  std::string_view text;
  textio::PieceEnd end{};
};

// The piece reads and writes of a pass, as free functions on the streams;
// `end` records the reason a call fails.
inline bool read_piece(textio::InputStream& input, Piece& piece, PassEnd& end) {
  if (input.next_piece(kLineBuffer, piece.text, piece.end)) return true;
  if (input.failed()) end = PassEnd::read_failed;
  return false;
}

inline bool write_piece(textio::OutputStream& output, std::string_view text,
                        textio::PieceEnd piece_end, PassEnd& end) {
  if (output.write_piece(text, piece_end)) return true;
  end = PassEnd::write_failed;
  return false;
}

// Copies the pieces of a line after `first`, handing each to `seen` as
// well. False only when a read or write fails: a last line without a line
// end ends with the input.
template <class Seen>
bool copy_rest(textio::InputStream& input, textio::OutputStream& output,
               const Piece& first, PassEnd& end, Seen&& seen) {
  Piece piece = first;
  while (piece.end == textio::PieceEnd::inside_line) {
    if (!read_piece(input, piece, end)) return end == PassEnd::input_ended;
    if (!write_piece(output, piece.text, piece.end, end)) return false;
    seen(piece);
  }
  return true;
}

// The same without a look at the pieces, out of the line of the caller: a
// long line is rare, and the plain pass's loop stays small.
bool copy_rest(textio::InputStream& input, textio::OutputStream& output,
               PassEnd& end);

class PassIo {
 public:
  PassIo(textio::InputStream& input, textio::OutputStream& output)
      : input_(input), output_(output) {}

  // The next piece; false at the end of the input or after a failed read.
  bool read(Piece& piece) { return read_piece(input_, piece, end_); }
  bool write(std::string_view text, textio::PieceEnd end) {
    return write_piece(output_, text, end, end_);
  }
  template <class Seen>
  bool copy_rest(const Piece& first, Seen&& seen) {
    return app::copy_rest(input_, output_, first, end_, seen);
  }
  bool copy_rest(const Piece& first) {
    return copy_rest(first, [](const Piece&) {});
  }
  // Reads the pieces of a line after `first` without writing them.
  template <class Seen>
  bool skip_rest(const Piece& first, Seen&& seen) {
    Piece piece = first;
    while (piece.end == textio::PieceEnd::inside_line) {
      if (!read(piece)) return end_ == PassEnd::input_ended;
      seen(piece);
    }
    return true;
  }
  // Records a failure that the pass found itself.
  void failed(PassEnd end) { end_ = end; }

  PassEnd end() const { return end_; }
  textio::InputStream& input() { return input_; }
  textio::OutputStream& output() { return output_; }

 private:
  textio::InputStream& input_;
  textio::OutputStream& output_;
  PassEnd end_ = PassEnd::input_ended;
};

}  // namespace app
