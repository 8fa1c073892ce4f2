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

class PassIo {
 public:
  PassIo(textio::InputStream& input, textio::OutputStream& output)
      : input_(input), output_(output) {}

  // The next piece; false at the end of the input or after a failed read.
  bool read(Piece& piece) {
    if (input_.next_piece(kLineBuffer, piece.text, piece.end)) return true;
    if (input_.failed()) end_ = PassEnd::read_failed;
    return false;
  }
  bool write(std::string_view text, textio::PieceEnd end) {
    if (output_.write_piece(text, end)) return true;
    end_ = PassEnd::write_failed;
    return false;
  }
  // Copies the pieces of a line after `first`, handing each to `seen` as
  // well. False only when a read or write fails: a last line without a
  // line end ends with the input.
  template <class Seen>
  bool copy_rest(const Piece& first, Seen&& seen) {
    Piece piece = first;
    while (piece.end == textio::PieceEnd::inside_line) {
      if (!read(piece)) return end_ == PassEnd::input_ended;
      if (!write(piece.text, piece.end)) return false;
      seen(piece);
    }
    return true;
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
