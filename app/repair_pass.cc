#include "app/repair_pass.h"

#include <string_view>

#include "app/ascii_case.h"
#include "app/messages.h"

namespace app {
namespace {
// One more than the longest piece, for its zero byte.
constexpr std::size_t kLineBuffer = 2048;
}  // namespace

PassEnd repair_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream* trace, Counters& counters) {
  char line[kLineBuffer];
  bool in_block = false;
  bool at_line_start = true;
  std::string_view text;
  while (!(text = input.next_piece(line, sizeof line)).empty()) {
    const std::size_t size = text.size();
    // A piece that carries on a long line is copied as it is.
    const bool starts_line = at_line_start;
    at_line_start = text.back() == '\n';
    if (!starts_line) {
      if (output.write_piece(text) < 0) return PassEnd::write_failed;
      continue;
    }
    ++counters.lines_processed;
    if (!in_block) {
      if (output.write_piece(text) < 0) return PassEnd::write_failed;
      if (starts_with_folded(text, "=ybegin")) {
        in_block = true;
        ++counters.parts_found;
        if (trace != nullptr) messages::part(*trace, counters.parts_found);
      }
      continue;
    }
    if (starts_with_folded(text, "=yend")) {
      in_block = false;
    } else if (size >= 2 && text[0] == '.' && text[1] == '.') {
      if (trace != nullptr) {
        messages::fixed_line(*trace, counters.lines_processed, size);
      }
      if (output.write_piece(text.substr(1)) < 0) return PassEnd::write_failed;
      ++counters.lines_fixed;
      continue;
    }
    if (output.write_piece(text) < 0) return PassEnd::write_failed;
  }
  return input.failed() ? PassEnd::read_failed : PassEnd::input_ended;
}

}  // namespace app
