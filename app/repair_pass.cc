#include "app/repair_pass.h"

#include <string_view>

#include "app/messages.h"
#include "app/pass_io.h"

namespace app {

PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters) {
  // The count of every line is kept in a register, and stored at the end.
  std::int64_t lines = counters.lines_processed;
  PassEnd end = PassEnd::input_ended;
  bool in_block = false;
  // Each turn copies one line; only its first piece can lose a dot or be a
  // marker. Each kind of line has a copy of its own, so that a plain line
  // is looked at no more once it is copied, and a line counts as fixed, or
  // as a block's start, once that piece is taken. Inside a block the plain
  // repair knows only its end and the dots.
  for (;;) {
    std::string_view text;
    textio::PieceEnd piece_end{};
    if (!input.next_piece(kLineBuffer, text, piece_end)) {
      if (input.failed()) end = PassEnd::read_failed;
      break;
    }
    ++lines;
    bool taken = false;
    if (in_block && has_doubled_dot(text)) {
      if (trace != nullptr) messages::fixed_line(*trace, lines, text.size());
      text.remove_prefix(1);
      taken = output.write_piece(text, piece_end);
      if (taken) ++counters.lines_fixed;
    } else if (is_block_marker(text, in_block)) {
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
    if (piece_end == textio::PieceEnd::inside_line &&
        !copy_rest(input, output, end)) {
      break;
    }
  }
  counters.lines_processed = lines;
  return end;
}

}  // namespace app
