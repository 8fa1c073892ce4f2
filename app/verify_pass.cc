#include "app/verify_pass.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "app/block_lines.h"
#include "app/messages.h"
#include "app/pass_io.h"
#include "app/yenc_keywords.h"

namespace app {
namespace {

// How a block ends: at its =yend line, at an =ybegin line inside it, or
// with the input.
enum class BlockEnd { yend, ybegin, input };

// What the first reading found of a block, which any later reading must
// find again.
struct Block {
  BlockLabel label;
  std::uint64_t input = 0;   // its first line after =ybegin, in the input
  std::uint64_t output = 0;  // and in the output
  std::uint64_t end = 0;     // where its end line begins, or the input ends
  BlockEnd how = BlockEnd::input;
  BlockClaim claim;
  // The form written, fixed at the first line that begins with two dots;
  // before it both forms are the same bytes.
  bool chosen = false;
  Form written = Form::repaired;
  std::uint64_t doubled = 0;       // lines that begin with two dots, at its end
  std::optional<Digest> known[2];  // by form, as far as decoded

  std::optional<Digest>& digest(Form form) {
    return known[form == Form::repaired ? 0 : 1];
  }
};

class VerifyPass {
 public:
  VerifyPass(textio::InputStream& input, textio::OutputStream& output,
             textio::OutputStream& report, BlockCheck& check,
             Counters& counters, CheckCounters& checks)
      : io_(input, output),
        report_(report),
        check_(check),
        counters_(counters),
        checks_(checks),
        going_back_(input.info().kind == textio::HandleKind::regular &&
                    output.info().kind == textio::HandleKind::regular) {}

  PassEnd run();

 private:
  bool outside_line(const Piece& first);
  bool inside_line(const Piece& first, BlockLine kind, std::uint64_t at);
  bool data_line(const Piece& first, BlockLine kind);
  bool end_block(BlockEnd how, std::uint64_t at);
  std::optional<Verdict> decide(Form& final);
  Verdict passed_as(Form form) const;
  bool read_again(std::optional<Form> write);
  bool read_again_line(Piece& piece);
  bool changed();
  Form form_to_write() const;

  PassIo io_;
  textio::OutputStream& report_;
  BlockCheck& check_;
  Counters& counters_;
  CheckCounters& checks_;
  // Where both files are regular the run can go back over a block: it
  // writes one form, and writes the other over it when that is the one
  // that passes. Elsewhere it decodes both and writes the repair.
  const bool going_back_;
  bool in_block_ = false;
  bool moved_back_ = false;  // the last block was read again
  Block block_;
  // What the post has shown of how it was saved: a data line that begins
  // with one dot, which no stuffed block has, or the last block with lines
  // of two dots kept as read. Either makes the next block's first guess
  // the form as read.
  bool single_dot_seen_ = false;
  bool last_kept_ = false;
};

PassEnd VerifyPass::run() {
  Piece piece;
  for (;;) {
    const std::uint64_t at = io_.input().position();
    if (!io_.read(piece)) {
      if (in_block_ && io_.end() == PassEnd::input_ended) {
        end_block(BlockEnd::input, at);
      }
      break;
    }
    ++counters_.lines_processed;
    const BlockLine kind = in_block_ ? block_line(piece.text) : BlockLine::data;
    if (kind == BlockLine::ybegin) {
      // A block's start inside a block ends that one, unchecked, and the
      // line then opens a block of its own.
      moved_back_ = false;
      if (!end_block(BlockEnd::ybegin, at)) break;
      // Going back left the input at this line: it must be there again.
      if (moved_back_ &&
          !(read_again_line(piece) && (opens_block(piece.text) || changed()))) {
        break;
      }
    }
    if (!(in_block_ ? inside_line(piece, kind, at) : outside_line(piece))) {
      break;
    }
  }
  // A run that fails inside a block cannot tell which form the block
  // takes: the output keeps only what comes before it, an exact beginning
  // of what the run writes. Where it cannot go back, the repair stays: its
  // lines with two dots written so far were written without their first.
  if (in_block_ && io_.end() != PassEnd::input_ended) {
    if (going_back_) {
      io_.output().drop_after(block_.output);
    } else {
      counters_.lines_fixed += static_cast<std::int64_t>(check_.doubled());
    }
  }
  return io_.end();
}

bool VerifyPass::outside_line(const Piece& first) {
  if (!opens_block(first.text)) {
    return io_.write(first.text, first.end) && io_.copy_rest(first);
  }
  // The label is read from the whole line as its pieces are copied.
  KeywordFields fields = KeywordFields::of_ybegin();
  fields.add(first.text);
  if (!io_.write(first.text, first.end) ||
      !io_.copy_rest(first,
                     [&fields](const Piece& p) { fields.add(p.text); })) {
    return false;
  }
  block_ = Block{};
  block_.label = fields.label();
  in_block_ = true;
  ++counters_.parts_found;
  block_.input = io_.input().position();
  block_.output = io_.output().position();
  check_.start(going_back_ ? Decoding::written : Decoding::both);
  if (going_back_) io_.output().cut_on_interrupt(block_.output);
  return true;
}

bool VerifyPass::inside_line(const Piece& first, BlockLine kind,
                             std::uint64_t at) {
  switch (kind) {
    case BlockLine::yend: {
      // The claim is read from the whole line as its pieces are copied.
      KeywordFields fields = KeywordFields::of_yend(block_.label.multi_part);
      fields.add(first.text);
      if (!io_.write(first.text, first.end) ||
          !io_.copy_rest(first,
                         [&fields](const Piece& p) { fields.add(p.text); })) {
        return false;
      }
      block_.claim = fields.claim();
      return end_block(BlockEnd::yend, at);
    }
    case BlockLine::ypart:
      return io_.write(first.text, first.end) && io_.copy_rest(first);
    default:
      return data_line(first, kind);
  }
}

// The first guess of a block's form: the repair, unless the post has shown
// that it was saved as it was sent.
Form VerifyPass::form_to_write() const {
  return going_back_ && (single_dot_seen_ || last_kept_) ? Form::as_read
                                                         : Form::repaired;
}

bool VerifyPass::data_line(const Piece& first, BlockLine kind) {
  const bool doubled = kind == BlockLine::doubled_dot;
  if (kind == BlockLine::single_dot) single_dot_seen_ = true;
  if (doubled && !block_.chosen) {
    block_.chosen = true;
    block_.written = form_to_write();
    check_.choose(block_.written);
  }
  std::string_view text = first.text;
  if (doubled && block_.written == Form::repaired) text.remove_prefix(1);
  if (!io_.write(text, first.end)) return false;
  // The check counts the line once the output has taken it.
  check_.data(first.text, first.end, doubled);
  return io_.copy_rest(
      first, [this](const Piece& p) { check_.data(p.text, p.end, false); });
}

// Decides the block's verdict and form, goes back to write that form where
// it is not the one written, and reports the verdict. False when the pass
// ends on the way.
bool VerifyPass::end_block(BlockEnd how, std::uint64_t at) {
  check_.finish();
  block_.how = how;
  block_.end = at;
  block_.doubled = check_.doubled();
  block_.digest(Form::repaired) = check_.digest(Form::repaired);
  block_.digest(Form::as_read) = check_.digest(Form::as_read);
  Form final = Form::repaired;
  const std::optional<Verdict> verdict = decide(final);
  if (!verdict) return false;
  if (going_back_ && final != block_.written && block_.doubled > 0 &&
      !read_again(final)) {
    return false;
  }
  if (final == Form::repaired) {
    counters_.lines_fixed += static_cast<std::int64_t>(block_.doubled);
  }
  messages::verdict(report_, counters_.parts_found, *verdict, block_.label);
  const bool passed = *verdict == Verdict::verified ||
                      *verdict == Verdict::verified_by_size ||
                      *verdict == Verdict::kept_as_read;
  ++(passed ? checks_.parts_verified : checks_.parts_failed);
  if (block_.doubled > 0) last_kept_ = *verdict == Verdict::kept_as_read;
  if (going_back_) io_.output().keep_on_interrupt();
  in_block_ = false;
  return true;
}

Verdict VerifyPass::passed_as(Form form) const {
  if (form == Form::as_read && block_.doubled > 0) return Verdict::kept_as_read;
  return block_.claim.crc ? Verdict::verified : Verdict::verified_by_size;
}

// The verdict, and in `final` the form that the output keeps: the one that
// passes, else the repair. Where only the written form was decoded and the
// other has the block's size, the block is read again to decode both;
// nullopt when that fails.
std::optional<Verdict> VerifyPass::decide(Form& final) {
  final = Form::repaired;
  const BlockClaim& claim = block_.claim;
  if (block_.how != BlockEnd::yend || !claim.size) return Verdict::not_checked;
  if (!going_back_) {
    if (meets(*block_.digest(Form::repaired), claim)) {
      return passed_as(Form::repaired);
    }
    return meets(*block_.digest(Form::as_read), claim)
               ? Verdict::damaged_by_repair
               : Verdict::check_failed;
  }
  const Form written = block_.written;
  if (meets(*block_.digest(written), claim)) {
    final = written;
    return passed_as(written);
  }
  const Form other = other_form(written);
  if (block_.doubled == 0 || check_.size(other) != *claim.size) {
    return Verdict::check_failed;
  }
  if (claim.crc) {
    if (!read_again(std::nullopt)) return std::nullopt;
    if (!meets(*block_.digest(other), claim)) return Verdict::check_failed;
  }
  final = other;
  return passed_as(other);
}

// Reads the block again from its first line after =ybegin through its end
// line, decoding both forms. With `write`, it first cuts the output back to
// the block's start, so that the file never holds more than an exact
// beginning, then writes the block in that form. What it decodes must be
// what the first reading did: else the input has changed under the run.
bool VerifyPass::read_again(std::optional<Form> write) {
  if (write && !io_.output().go_back(block_.output)) {
    io_.failed(PassEnd::write_failed);
    return false;
  }
  if (!io_.input().go_back(block_.input)) {
    io_.failed(PassEnd::read_failed);
    return false;
  }
  moved_back_ = true;
  check_.start(Decoding::both);
  Piece piece;
  for (;;) {
    const std::uint64_t at = io_.input().position();
    if (at >= block_.end) {
      if (at > block_.end) return changed();
      break;
    }
    if (!read_again_line(piece)) return false;
    const BlockLine kind = block_line(piece.text);
    if (kind == BlockLine::yend || kind == BlockLine::ybegin) return changed();
    const bool data = kind != BlockLine::ypart;
    const bool doubled = kind == BlockLine::doubled_dot;
    if (data) check_.data(piece.text, piece.end, doubled);
    const auto seen = [this, data](const Piece& p) {
      if (data) check_.data(p.text, p.end, false);
    };
    std::string_view text = piece.text;
    if (!write) {
      if (!io_.skip_rest(piece, seen)) return false;
      continue;
    }
    if (doubled && *write == Form::repaired) text.remove_prefix(1);
    if (!io_.write(text, piece.end) || !io_.copy_rest(piece, seen)) {
      return false;
    }
  }
  check_.finish();
  if (block_.how == BlockEnd::yend) {
    if (!read_again_line(piece)) return false;
    if (block_line(piece.text) != BlockLine::yend) return changed();
    // The claim is known only once the whole line is read, and written
    // when the block is: a claim that changed still ends the run, and the
    // output is then cut after the block's =ybegin line.
    KeywordFields fields = KeywordFields::of_yend(block_.label.multi_part);
    fields.add(piece.text);
    const auto seen = [&fields](const Piece& p) { fields.add(p.text); };
    const bool copied =
        write ? io_.write(piece.text, piece.end) && io_.copy_rest(piece, seen)
              : io_.skip_rest(piece, seen);
    if (!copied) return false;
    if (fields.claim() != block_.claim) return changed();
  } else if (block_.how == BlockEnd::input) {
    if (io_.read(piece)) return changed();
    if (io_.end() != PassEnd::input_ended) return false;
  }
  if (check_.doubled() != block_.doubled) return changed();
  for (const Form form : {Form::repaired, Form::as_read}) {
    const std::optional<Digest> now = check_.digest(form);
    std::optional<Digest>& before = block_.digest(form);
    if (before && before != now) return changed();
    before = now;
  }
  return true;
}

// The next piece of a block read again, which must be there.
bool VerifyPass::read_again_line(Piece& piece) {
  if (io_.read(piece)) return true;
  return io_.end() == PassEnd::input_ended ? changed() : false;
}

// The input is not what it was when it was first read: a failed read.
bool VerifyPass::changed() {
  io_.input().give_up(EIO);
  io_.failed(PassEnd::read_failed);
  return false;
}

}  // namespace

PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::OutputStream& report, BlockCheck& check,
                    Counters& counters, CheckCounters& checks) {
  VerifyPass pass(input, output, report, check, counters, checks);
  return pass.run();
}

}  // namespace app
