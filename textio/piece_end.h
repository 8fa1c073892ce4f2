// What a line piece says about its line, shared by the two text streams.
#pragma once

namespace textio {

// Whether a line piece ends its line: its last byte is then the LF.
enum class PieceEnd { inside_line, line_end };

}  // namespace textio
