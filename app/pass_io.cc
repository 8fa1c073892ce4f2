/*
 * Enters the header's copy loop with an empty, unfinished first piece, observing nothing.
 */
#include "app/pass_io.h"

namespace app {

bool copy_rest(textio::InputStream& input, textio::OutputStream& output,
               PassEnd& end) {
  const Piece first{{}, textio::PieceEnd::inside_line};
  return copy_rest(input, output, first, end, [](const Piece&) {});
}

}  // namespace app
