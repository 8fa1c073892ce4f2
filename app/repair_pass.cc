#include "app/repair_pass.h"

#include <string_view>

#include "app/ascii_case.h"
#include "app/messages.h"

namespace app {
namespace {
// The capacity of a piece: one more than the longest, 2047 bytes.
constexpr std::size_t kLineBuffer = 2048;

enum class LineKind { copied, fixed, opens_block };
}  // namespace

PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters) {
  using textio::PieceEnd;
  // The count of every line is kept in a register, and stored at the end.
  std::int64_t lines = counters.lines_processed;
  PassEnd end = PassEnd::input_ended;
  bool in_block = false;
  // The end of the last piece: a piece after one that ended its line
  // starts a line.
  PieceEnd last_end = PieceEnd::line_end;
  for (;;) {
    std::string_view text;
    PieceEnd piece_end{};
    if (!input.next_piece(kLineBuffer, text, piece_end)) {
      if (input.failed()) end = PassEnd::read_failed;
      break;
    }
    // A piece that carries on a long line is copied as it is.
    const bool starts_line = last_end == PieceEnd::line_end;
    last_end = piece_end;
    // What the line does besides its copy; counted once the copy is done.
    LineKind kind = LineKind::copied;
    if (starts_line) {
      ++lines;
      // A piece is never empty; its first byte rules out most lines.
      const char first = text[0];
      if (!in_block) {
        if (first == '=' && starts_with_folded(text, "=ybegin")) {
          kind = LineKind::opens_block;
        }
      } else if (first == '=') {
        if (starts_with_folded(text, "=yend")) in_block = false;
      } else if (first == '.' && text.size() >= 2 && text[1] == '.') {
        if (trace != nullptr) messages::fixed_line(*trace, lines, text.size());
        text.remove_prefix(1);
        kind = LineKind::fixed;
      }
    }
    if (!output.write_piece(text, piece_end)) {
      end = PassEnd::write_failed;
      break;
    }
    if (kind != LineKind::copied) {
      if (kind == LineKind::fixed) {
        ++counters.lines_fixed;
      } else {
        in_block = true;
        ++counters.parts_found;
        if (trace != nullptr) messages::part(*trace, counters.parts_found);
      }
    }
  }
  counters.lines_processed = lines;
  return end;
}

}  // namespace app
