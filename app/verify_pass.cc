#include "app/verify_pass.h"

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
  // Writes the block again from its first line after =ybegin to its =yend
  // line as it was read. The output is cut first, so that what it holds is
  // always an exact beginning of what the run writes.
  bool write_again_as_read(std::uint64_t from_input,
                           std::uint64_t from_output) {
    if (!output_.go_back(from_output)) {
      end_ = PassEnd::write_failed;
      return false;
    }
    if (!input_.go_back(from_input)) {
      end_ = PassEnd::read_failed;
      return false;
    }
    Piece piece;
    while (read(piece)) {
      const bool block_end = starts_with_folded(piece.text, "=yend");
      if (!write(piece.text, piece.end) || !copy_rest(piece, false)) {
        return false;
      }
      if (block_end) return true;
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
  std::uint64_t block_input = 0;   // where the block's first data line is
  std::uint64_t block_output = 0;  // and where it went
  std::int64_t block_fixed = 0;
  Piece piece;
  for (;;) {
    if (!pass.read(piece)) {
      if (in_block && pass.end() == PassEnd::input_ended) {
        messages::verdict(report, counters.parts_found, Verdict::not_checked);
        count(Verdict::not_checked, checks);
      }
      break;
    }
    ++counters.lines_processed;
    const std::string_view text = piece.text;
    if (!in_block) {
      const bool block_start = starts_with_folded(text, "=ybegin");
      if (block_start) block_check.start(text);
      if (!pass.write(text, piece.end) || !pass.copy_rest(piece, false)) break;
      if (block_start) {
        in_block = true;
        ++counters.parts_found;
        block_fixed = 0;
        block_input = input.position();
        block_output = output.position();
      }
    } else if (starts_with_folded(text, "=yend")) {
      in_block = false;
      const Verdict verdict = verdict_of(block_check.finish(text), going_back);
      if (!pass.write(text, piece.end) || !pass.copy_rest(piece, false)) break;
      if (verdict == Verdict::kept_as_read) {
        if (!pass.write_again_as_read(block_input, block_output)) break;
        counters.lines_fixed -= block_fixed;
      }
      messages::verdict(report, counters.parts_found, verdict);
      count(verdict, checks);
    } else if (starts_with_folded(text, "=ypart")) {
      if (!pass.write(text, piece.end) || !pass.copy_rest(piece, false)) break;
    } else {
      const bool dropped = text.size() >= 2 && text[0] == '.' && text[1] == '.';
      block_check.data(text, piece.end, dropped);
      if (!pass.write(dropped ? text.substr(1) : text, piece.end)) break;
      if (dropped) {
        ++counters.lines_fixed;
        ++block_fixed;
      }
      if (!pass.copy_rest(piece, true)) break;
    }
  }
  // A run that fails inside a block cannot tell which form the block
  // takes: the output keeps only what comes before it, an exact beginning
  // of what the run writes.
  if (in_block && pass.end() != PassEnd::input_ended && going_back) {
    output.drop_after(block_output);
  }
  return pass.end();
}

}  // namespace app
