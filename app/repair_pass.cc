#include "app/repair_pass.h"

#include <string_view>

#include "app/messages.h"
#include "app/pass_io.h"

namespace app {

PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters) {
  PassIo io(input, output);
  // The count of every line is kept in a register, and stored at the end.
  std::int64_t lines = counters.lines_processed;
  bool in_block = false;
  // Each turn copies one line; only its first piece can lose a dot or be a
  // marker. A line counts as fixed, or as a block's start, once that piece
  // is taken.
  for (;;) {
    Piece piece;
    if (!io.read(piece)) break;
    ++lines;
    std::string_view text = piece.text;
    bool taken = false;
    if (!in_block) {
      const bool opens = opens_block(text);
      taken = io.write(text, piece.end);
      if (taken && opens) {
        in_block = true;
        ++counters.parts_found;
        if (trace != nullptr) messages::part(*trace, counters.parts_found);
      }
    } else {
      // Inside a block the plain repair knows only the end and the dots.
      switch (block_line(text)) {
        case BlockLine::doubled_dot:
          if (trace != nullptr) {
            messages::fixed_line(*trace, lines, text.size());
          }
          text.remove_prefix(1);
          taken = io.write(text, piece.end);
          if (taken) ++counters.lines_fixed;
          break;
        case BlockLine::yend:
          taken = io.write(text, piece.end);
          in_block = false;
          break;
        default:
          taken = io.write(text, piece.end);
          break;
      }
    }
    if (!taken || !io.copy_rest(piece)) break;
  }
  counters.lines_processed = lines;
  return io.end();
}

}  // namespace app
