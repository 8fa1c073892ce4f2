#include "app/repair_pass.h"

#include <string_view>

#include "app/ascii_case.h"
#include "app/messages.h"

namespace app {
namespace {
using textio::PieceEnd;

// Copies the pieces of a long line after its first, as they are. False
// when the pass ends on the way: `end` then says why.
bool copy_rest_of_line(textio::InputStream& input, textio::OutputStream& output,
                       PassEnd& end) {
  for (;;) {
    std::string_view text;
    PieceEnd piece_end{};
    if (!input.next_piece(kLineBuffer, text, piece_end)) {
      if (input.failed()) end = PassEnd::read_failed;
      return false;
    }
    if (!output.write_piece(text, piece_end)) {
      end = PassEnd::write_failed;
      return false;
    }
    if (piece_end == PieceEnd::line_end) return true;
  }
}
}  // namespace

PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters) {
  // The count of every line is kept in a register, and stored at the end.
  std::int64_t lines = counters.lines_processed;
  PassEnd end = PassEnd::input_ended;
  bool in_block = false;
  // Each turn copies one line; only its first piece can lose a dot or be a
  // marker. Each kind of line has a copy of its own, so that a plain line
  // is looked at no more once it is copied, and a line counts as fixed, or
  // as a block's start, once that piece is taken.
  for (;;) {
    std::string_view text;
    PieceEnd piece_end{};
    if (!input.next_piece(kLineBuffer, text, piece_end)) {
      if (input.failed()) end = PassEnd::read_failed;
      break;
    }
    ++lines;
    // A piece is never empty; its first byte rules out most lines.
    const char first = text[0];
    bool taken = false;
    if (in_block && first == '.' && text.size() >= 2 && text[1] == '.') {
      if (trace != nullptr) messages::fixed_line(*trace, lines, text.size());
      text.remove_prefix(1);
      taken = output.write_piece(text, piece_end);
      if (taken) ++counters.lines_fixed;
    } else if (first == '=' &&
               starts_with_folded(text, in_block ? "=yend" : "=ybegin")) {
      taken = output.write_piece(text, piece_end);
      in_block = !in_block;
      if (taken && in_block) {
        ++counters.parts_found;
        if (trace != nullptr) messages::part(*trace, counters.parts_found);
      }
    } else {
      taken = output.write_piece(text, piece_end);
    }
    if (!taken) {
      end = PassEnd::write_failed;
      break;
    }
    if (piece_end == PieceEnd::inside_line &&
        !copy_rest_of_line(input, output, end)) {
      break;
    }
  }
  counters.lines_processed = lines;
  return end;
}

}  // namespace app
