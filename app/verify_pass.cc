#include "app/verify_pass.h"

#include <cerrno>
#include <string_view>

#include "app/ascii_case.h"
#include "app/block_check.h"
#include "app/messages.h"

namespace app {
namespace {

using textio::PieceEnd;

// A block's check, here rather than on the stack: it holds the decoded
// bytes that the CRC has yet to take.
BlockCheck block_check;

struct Piece {
  std::string_view text;
  PieceEnd end{};
};

// The two forms in which a block's lines can be written.
enum class Form { repaired, as_read };

// Where a block's first line after =ybegin is in the input, and where it
// went in the output.
struct Block {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

class Pass {
 public:
  Pass(textio::InputStream& input, textio::OutputStream& output)
      : input_(input), output_(output) {}

  // The next piece; false at the end of the input or after a failed read.
  bool read(Piece& piece) {
    if (input_.next_piece(kLineBuffer, piece.text, piece.end)) return true;
    if (input_.failed()) end_ = PassEnd::read_failed;
    return false;
  }
  bool write(std::string_view text, PieceEnd end) {
    if (output_.write_piece(text, end)) return true;
    end_ = PassEnd::write_failed;
    return false;
  }
  // Copies the pieces of a line after its first, and gives them to the
  // check when `check` is set. False only when a read or write fails: a
  // last line without a line end ends with the input.
  bool copy_rest(const Piece& first, bool check) {
    Piece piece = first;
    while (piece.end == PieceEnd::inside_line) {
      if (!read(piece)) return end_ == PassEnd::input_ended;
      if (!write(piece.text, piece.end)) return false;
      if (check) block_check.data(piece.text, piece.end, false);
    }
    return true;
  }
  // One line of a block, whose first piece this is, in `form`; the data
  // lines go to the check when `check` is set. `fixed` counts the lines
  // written without their first dot. False when the pass ends.
  bool block_line(const Piece& piece, Form form, bool check,
                  std::int64_t& fixed) {
    std::string_view text = piece.text;
    if (starts_with_folded(text, "=ypart")) {
      return write(text, piece.end) && copy_rest(piece, false);
    }
    const bool dropped = form == Form::repaired && text.size() >= 2 &&
                         text[0] == '.' && text[1] == '.';
    if (check) block_check.data(text, piece.end, dropped);
    if (dropped) text.remove_prefix(1);
    if (!write(text, piece.end)) return false;
    if (dropped) ++fixed;
    return copy_rest(piece, check);
  }
  // Writes the block again in `form`, from its first line after =ybegin to
  // its =yend line, going back in both files; with `check`, the check of
  // what is written then ends at the =yend line into `result`.
  bool write_again(const Block& block, Form form, bool check,
                   BlockResult& result) {
    if (!output_.go_back(block.output)) {
      end_ = PassEnd::write_failed;
      return false;
    }
    if (!input_.go_back(block.input)) {
      end_ = PassEnd::read_failed;
      return false;
    }
    if (check) block_check.restart();
    std::int64_t fixed = 0;
    Piece piece;
    while (read(piece)) {
      if (starts_with_folded(piece.text, "=yend")) {
        if (check) result = block_check.finish(piece.text);
        return write(piece.text, piece.end) && copy_rest(piece, false);
      }
      if (!block_line(piece, form, check, fixed)) return false;
    }
    // The block ended before its =yend line: the input is not what it was
    // when it was read.
    if (end_ == PassEnd::input_ended) {
      input_.give_up(EIO);
      end_ = PassEnd::read_failed;
    }
    return false;
  }
  PassEnd end() const { return end_; }

 private:
  textio::InputStream& input_;
  textio::OutputStream& output_;
  PassEnd end_ = PassEnd::input_ended;
};

bool can_go_back(const textio::InputStream& input,
                 const textio::OutputStream& output) {
  return input.info().kind == textio::HandleKind::regular &&
         output.info().kind == textio::HandleKind::regular;
}

Verdict verdict_of(const BlockResult& result, bool going_back) {
  if (!result.checked) return Verdict::not_checked;
  if (result.repaired_passes) {
    return result.with_crc ? Verdict::verified : Verdict::verified_by_size;
  }
  if (result.read_passes) {
    return going_back ? Verdict::kept_as_read : Verdict::damaged_by_repair;
  }
  return Verdict::check_failed;
}

void count(Verdict verdict, CheckCounters& checks) {
  const bool passed = verdict == Verdict::verified ||
                      verdict == Verdict::verified_by_size ||
                      verdict == Verdict::kept_as_read;
  ++(passed ? checks.parts_verified : checks.parts_failed);
}

}  // namespace

PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream& report, Counters& counters,
                    CheckCounters& checks) {
  const bool going_back = can_go_back(input, output);
  Pass pass(input, output);
  bool in_block = false;
  Block block;
  std::int64_t block_fixed = 0;
  Piece piece;
  for (;;) {
    if (!pass.read(piece)) {
      if (in_block && pass.end() == PassEnd::input_ended) {
        counters.lines_fixed += block_fixed;
        messages::verdict(report, counters.parts_found, Verdict::not_checked);
        count(Verdict::not_checked, checks);
      }
      break;
    }
    ++counters.lines_processed;
    const std::string_view text = piece.text;
    if (!in_block) {
      const bool block_start = starts_with_folded(text, "=ybegin");
      if (block_start) {
        block_check.start(text, going_back ? Forms::repaired : Forms::both);
      }
      if (!pass.write(text, piece.end) || !pass.copy_rest(piece, false)) break;
      if (block_start) {
        in_block = true;
        ++counters.parts_found;
        block_fixed = 0;
        block = {input.position(), output.position()};
      }
    } else if (starts_with_folded(text, "=yend")) {
      in_block = false;
      BlockResult result = block_check.finish(text);
      if (!pass.write(text, piece.end) || !pass.copy_rest(piece, false)) break;
      if (result.read_unknown) {
        // The form as read has the block's size: written again as read,
        // its CRC tells; if it fails too, the repair goes back in.
        BlockResult as_read;
        if (!pass.write_again(block, Form::as_read, true, as_read)) break;
        result.read_passes = as_read.repaired_passes;
        if (!result.read_passes &&
            !pass.write_again(block, Form::repaired, false, as_read)) {
          break;
        }
      }
      const Verdict verdict = verdict_of(result, going_back);
      if (verdict == Verdict::kept_as_read) {
        BlockResult unused;
        if (!result.read_unknown &&
            !pass.write_again(block, Form::as_read, false, unused)) {
          break;
        }
      } else {
        counters.lines_fixed += block_fixed;
      }
      messages::verdict(report, counters.parts_found, verdict);
      count(verdict, checks);
    } else if (!pass.block_line(piece, Form::repaired, true, block_fixed)) {
      break;
    }
  }
  // A run that fails inside a block cannot tell which form the block
  // takes: the output keeps only what comes before it, an exact beginning
  // of what the run writes. Where it cannot go back, the repair stays.
  if (in_block && pass.end() != PassEnd::input_ended) {
    if (going_back) {
      output.drop_after(block.output);
    } else {
      counters.lines_fixed += block_fixed;
    }
  }
  return pass.end();
}

}  // namespace app
