#include "app/verify_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/block_decision.h"
#include "app/block_lines.h"
#include "app/messages.h"
#include "app/pass_io.h"
#include "app/yenc_keywords.h"

namespace app {
namespace {

// How a block ends: at its =yend line, at an =ybegin line inside it, or
// with the input.
enum class BlockEnd { yend, ybegin, input };

// Where the run cannot seek back, what becomes of a block's lines from its
// first that begins with two dots: nothing yet; or they wait in the spool
// until the block's form is decided (an output that is no regular file);
// or they go out in the form chosen and the spool keeps them as read, to
// write the other form over them (a regular output); or they went out in
// the form chosen, as the spool could not keep them.
enum class Keep { none, held, copied, lost };

// A pipe that takes a usual part at once (768,000 bytes and more, with its
// CRs): a held block then goes into it in a few writes, and the pipe's
// reader drains it while the run reads on.
constexpr std::size_t kPipeSize = std::size_t{1} << 20;

// What the first reading found of a block, which any later reading must
// find again.
struct Block {
  BlockLabel label;
  std::uint64_t input = 0;   // its first line after =ybegin, in the input
  std::uint64_t output = 0;  // and in the output
  std::uint64_t copied = 0;  // in the output, where the spool's lines go
  std::uint64_t end = 0;     // where its end line begins, or the input ends
  BlockEnd how = BlockEnd::input;
  BlockClaim claim;
  // The form written, fixed at the first line that begins with two dots;
  // before it both forms are the same bytes.
  bool chosen = false;
  Form written = Form::repaired;
  Keep keep = Keep::none;
  std::uint64_t doubled = 0;       // lines that begin with two dots, at its end
  std::optional<Digest> known[2];  // by form, as far as decoded

  std::optional<Digest>& digest(Form form) {
    return known[form == Form::repaired ? 0 : 1];
  }
  const std::optional<Digest>& digest(Form form) const {
    return known[form == Form::repaired ? 0 : 1];
  }
};

class VerifyPass {
 public:
  VerifyPass(textio::InputStream& input, textio::OutputStream& output,
             textio::SpoolFile* spool, textio::OutputStream& report,
             BlockCheck& check, Counters& counters, CheckCounters& checks)
      : io_(input, output),
        spool_(spool),
        report_(report),
        check_(check),
        counters_(counters),
        checks_(checks),
        output_regular_(output.info().kind == textio::HandleKind::regular),
        going_back_(input.info().kind == textio::HandleKind::regular &&
                    output_regular_) {}

  PassEnd run();

 private:
  bool outside_line(const Piece& first);
  bool inside_line(const Piece& first, BlockLine kind, std::uint64_t at);
  bool data_line(const Piece& first, BlockLine kind);
  bool put(std::string_view text, textio::PieceEnd end, bool doubled);
  template <class Seen>
  bool put_rest(const Piece& first, Seen&& seen);
  bool let_go();
  bool decode_again();
  bool send(Form form);
  bool emit(std::string_view text);
  bool end_block(BlockEnd how, std::uint64_t at);
  BlockFacts facts() const;
  std::optional<Decision> decide();
  bool read_again(std::optional<Form> write);
  bool read_again_line(Piece& piece);
  bool changed();
  Form form_to_write() const;

  PassIo io_;
  // Where the run cannot seek back: the unnamed temporary file in which a
  // block waits until its form is decided; nullptr where there is none.
  textio::SpoolFile* const spool_;
  textio::OutputStream& report_;
  BlockCheck& check_;
  Counters& counters_;
  CheckCounters& checks_;
  // A regular output can be truncated to a block's start. Where both files
  // are regular the run can seek back over a block: it writes one form, and
  // writes the other over it when that is the one that passes. Elsewhere
  // the spool keeps the block from its first line with two dots until it
  // is decided, to decode and write the other form from.
  const bool output_regular_;
  const bool going_back_;
  bool in_block_ = false;
  bool moved_back_ = false;  // the last block was read again
  Block block_;
  // The check before the block's first line with two dots, from where the
  // spool keeps it.
  BlockCheck::Mark mark_;
  // What the post has shown of how it was saved: a data line that begins
  // with one dot, which no stuffed block has, or the last block with lines
  // of two dots kept as read. Either makes the next block's first guess
  // the form as read.
  bool single_dot_seen_ = false;
  bool last_kept_ = false;
};

PassEnd VerifyPass::run() {
  if (spool_ != nullptr) io_.output().ask_for_pipe(kPipeSize);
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
      // Seeking back left the input at this line: it must be there again.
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
  // of what the run writes. A block held in the spool never goes out.
  if (in_block_ && io_.end() != PassEnd::input_ended && output_regular_) {
    io_.output().truncate_at_close(block_.output);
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
  check_.start(Decoding::written);
  if (output_regular_) io_.output().truncate_on_interrupt(block_.output);
  return true;
}

bool VerifyPass::inside_line(const Piece& first, BlockLine kind,
                             std::uint64_t at) {
  switch (kind) {
    case BlockLine::yend: {
      // The claim is read from the whole line as its pieces are copied.
      KeywordFields fields = KeywordFields::of_yend(block_.label.multi_part);
      fields.add(first.text);
      if (!put(first.text, first.end, false) ||
          !put_rest(first, [&fields](const Piece& p) { fields.add(p.text); })) {
        return false;
      }
      block_.claim = fields.claim();
      return end_block(BlockEnd::yend, at);
    }
    case BlockLine::ypart:
      return put(first.text, first.end, false) &&
             put_rest(first, [](const Piece&) {});
    default:
      return data_line(first, kind);
  }
}

// The first guess of a block's form: the repair, unless the post has shown
// that it was saved as it was sent.
Form VerifyPass::form_to_write() const {
  return single_dot_seen_ || last_kept_ ? Form::as_read : Form::repaired;
}

bool VerifyPass::data_line(const Piece& first, BlockLine kind) {
  const bool doubled = kind == BlockLine::doubled_dot;
  if (kind == BlockLine::single_dot) single_dot_seen_ = true;
  if (doubled && !block_.chosen) {
    block_.chosen = true;
    block_.written = form_to_write();
    check_.choose(block_.written);
    if (!going_back_) {
      block_.keep = spool_ == nullptr ? Keep::lost
                    : output_regular_ ? Keep::copied
                                      : Keep::held;
      block_.copied = io_.output().position();
      // Both forms from here where the block cannot be kept to decode it
      // again.
      mark_ = check_.mark();
      if (block_.keep == Keep::lost) check_.resume(mark_);
    }
  }
  if (!put(first.text, first.end, doubled)) return false;
  // The check counts the line once the output has taken it.
  check_.data(first.text, first.end, doubled);
  return put_rest(
      first, [this](const Piece& p) { check_.data(p.text, p.end, false); });
}

// A piece of a block's line goes to the spool as read while the block is
// held there, else to the output in the form written; `doubled` says that
// it is the first piece of a line that begins with two dots.
bool VerifyPass::put(std::string_view text, textio::PieceEnd end,
                     bool doubled) {
  if (block_.keep == Keep::held || block_.keep == Keep::copied) {
    if (!spool_->append(text)) {
      if (!let_go()) return false;
    } else if (block_.keep == Keep::held) {
      return true;
    }
  }
  // Where the output cannot be truncated, a line counts as fixed once the
  // output has taken it; else once its block is decided.
  const bool drop = doubled && block_.written == Form::repaired;
  if (drop) text.remove_prefix(1);
  if (!io_.write(text, end)) return false;
  if (drop && !output_regular_) ++counters_.lines_fixed;
  return true;
}

// The pieces of a line after `first`, each put as put() puts it and handed
// to `seen`. False only when a read or write fails.
template <class Seen>
bool VerifyPass::put_rest(const Piece& first, Seen&& seen) {
  Piece piece = first;
  while (piece.end == textio::PieceEnd::inside_line) {
    if (!io_.read(piece)) return io_.end() == PassEnd::input_ended;
    if (!put(piece.text, piece.end, false)) return false;
    seen(piece);
  }
  return true;
}

// The spool takes no more of the block (no space, a failed write): the
// check decodes what it holds again, and goes on in both forms; what it
// holds goes out in the form chosen, where it has not, and the rest of the
// block after it.
bool VerifyPass::let_go() {
  const bool held = block_.keep == Keep::held;
  block_.keep = Keep::lost;
  if (!decode_again()) return false;
  if (held) return send(block_.written);
  spool_->clear();
  return true;
}

// Decodes the block again, both forms at once, from what the spool keeps:
// its lines as read from the first that begins with two dots, where the
// check resumes from its mark. =ypart lines and the end line are no data.
// A line's first bytes, which tell what it is, are gathered across the
// spool's chunks; the rest goes to the check in pieces of a line's size.
bool VerifyPass::decode_again() {
  check_.resume(mark_);
  spool_->rewind();
  char head[8];
  std::size_t held = 0;  // bytes of a line's beginning in `head`
  bool inside = false;   // in a line whose beginning was looked at
  bool data = false;     // and it is data
  const auto look = [&](textio::PieceEnd end) {
    const std::string_view first(head, held);
    const BlockLine kind = block_line(first);
    data = kind != BlockLine::ypart && kind != BlockLine::yend;
    if (data) check_.data(first, end, kind == BlockLine::doubled_dot);
    inside = end == textio::PieceEnd::inside_line;
    held = 0;
  };
  std::string_view chunk;
  for (;;) {
    if (!spool_->read_back(chunk)) {
      io_.failed(PassEnd::read_failed);
      return false;
    }
    if (chunk.empty()) break;
    while (!chunk.empty()) {
      const std::size_t most =
          std::min(chunk.size(), inside ? kPieceLimit : sizeof head - held);
      const void* lf = std::memchr(chunk.data(), '\n', most);
      const std::size_t take =
          lf == nullptr ? most
                        : static_cast<std::size_t>(
                              static_cast<const char*>(lf) - chunk.data()) +
                              1;
      const textio::PieceEnd end = lf == nullptr ? textio::PieceEnd::inside_line
                                                 : textio::PieceEnd::line_end;
      if (inside) {
        if (data) check_.data(chunk.substr(0, take), end, false);
        inside = lf == nullptr;
      } else {
        std::memcpy(head + held, chunk.data(), take);
        held += take;
        if (lf != nullptr || held == sizeof head) look(end);
      }
      chunk.remove_prefix(take);
    }
  }
  // A last line shorter than the look, without its end.
  if (held > 0) look(textio::PieceEnd::inside_line);
  check_.finish();
  return true;
}

// The output's burst for the length of a send: it goes back to the
// output's own buffer on every way out, and the caller checks the way that
// ends the send.
class Burst {
 public:
  Burst(textio::OutputStream& output, textio::SpoolFile& spool)
      : output_(output), begun_(output.begin_burst(spool.burst_space())) {}
  ~Burst() {
    if (!ended_) output_.end_burst();
  }
  Burst(const Burst&) = delete;
  Burst& operator=(const Burst&) = delete;

  bool begun() const { return begun_; }
  bool end() {
    ended_ = true;
    return output_.end_burst();
  }

 private:
  textio::OutputStream& output_;
  const bool begun_;
  bool ended_ = false;
};

// Writes what the spool holds in `form`, and lets go of it. It holds the
// block's lines as read from the first that begins with two dots; in the
// repaired form each line that begins with two dots loses the first, also
// where the spool's chunks cut it, and where the output cannot be truncated,
// counts as fixed once the output has taken it, as in the plain run.
bool VerifyPass::send(Form form) {
  Burst burst(io_.output(), *spool_);
  if (!burst.begun()) {
    io_.failed(PassEnd::write_failed);
    return false;
  }
  spool_->rewind();
  bool line_start = true;
  bool dot_held = false;  // the last chunk ended with a line's first dot
  std::string_view chunk;
  for (;;) {
    if (!spool_->read_back(chunk)) {
      io_.failed(PassEnd::read_failed);
      return false;
    }
    if (chunk.empty()) break;
    if (form == Form::as_read) {
      if (!emit(chunk)) return false;
      continue;
    }
    std::size_t from = 0;  // the first byte not yet written
    std::size_t at = 0;    // where the look goes on
    bool fixed = false;    // from begins a line that lost its first dot
    if (dot_held) {
      // A second dot drops the first; any other byte keeps it.
      dot_held = false;
      line_start = false;
      fixed = chunk[0] == '.';
      if (!fixed && !emit(".")) return false;
    }
    for (;;) {
      if (line_start) {
        line_start = false;
        if (chunk[at] == '.' && at + 1 == chunk.size()) {
          dot_held = true;
          break;
        }
        if (chunk[at] == '.' && chunk[at + 1] == '.') {
          if (!emit(chunk.substr(from, at - from))) return false;
          from = at + 1;
          fixed = true;
        }
      }
      const void* lf = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
      at = lf == nullptr ? chunk.size()
                         : static_cast<std::size_t>(
                               static_cast<const char*>(lf) - chunk.data()) +
                               1;
      if (fixed) {
        if (!emit(chunk.substr(from, at - from))) return false;
        if (!output_regular_) ++counters_.lines_fixed;
        from = at;
        fixed = false;
      }
      if (lf == nullptr) break;
      line_start = true;
      if (at == chunk.size()) break;
    }
    const std::size_t end = dot_held ? at : chunk.size();
    if (!emit(chunk.substr(from, end - from))) return false;
  }
  if (dot_held && !emit(".")) return false;
  if (!burst.end()) {
    io_.failed(PassEnd::write_failed);
    return false;
  }
  spool_->clear();
  return true;
}

bool VerifyPass::emit(std::string_view text) {
  if (io_.output().write(text) >= 0) return true;
  io_.failed(PassEnd::write_failed);
  return false;
}

// Decides the block's verdict and form, seeks back to write that form where
// it is not the one written, and reports the verdict. False when the pass
// ends on the way.
bool VerifyPass::end_block(BlockEnd how, std::uint64_t at) {
  check_.finish();
  block_.how = how;
  block_.end = at;
  block_.doubled = check_.doubled();
  block_.digest(Form::repaired) = check_.digest(Form::repaired);
  block_.digest(Form::as_read) = check_.digest(Form::as_read);
  const std::optional<Decision> decision = decide();
  if (!decision) return false;
  const Form final = decision->final;
  const Verdict verdict = decision->verdict;
  if (going_back_ && final != block_.written && block_.doubled > 0 &&
      !read_again(final)) {
    return false;
  }
  if (block_.keep == Keep::held && !send(final)) return false;
  if (block_.keep == Keep::copied) {
    if (final == block_.written) {
      spool_->clear();
    } else if (!io_.output().truncate_and_seek(block_.copied)) {
      io_.failed(PassEnd::write_failed);
      return false;
    } else if (!send(final)) {
      return false;
    }
  }
  if (output_regular_ && final == Form::repaired) {
    counters_.lines_fixed += static_cast<std::int64_t>(block_.doubled);
  }
  messages::verdict(report_, counters_.parts_found, verdict, block_.label);
  const bool passed = verdict == Verdict::verified ||
                      verdict == Verdict::verified_by_size ||
                      verdict == Verdict::kept_as_read;
  ++(passed ? checks_.parts_verified : checks_.parts_failed);
  // What the run seeking back would have kept as read, the next block's
  // first guess follows, whether or not it could be kept.
  if (block_.doubled > 0) {
    last_kept_ =
        verdict == Verdict::kept_as_read ||
        (verdict == Verdict::not_kept && block_.written == Form::repaired);
  }
  if (output_regular_) io_.output().keep_on_interrupt();
  in_block_ = false;
  return true;
}

// What the check found of the block, for its decision.
BlockFacts VerifyPass::facts() const {
  const BlockClaim& claim = block_.claim;
  BlockFacts facts;
  facts.checked = block_.how == BlockEnd::yend && claim.size.has_value();
  facts.crc = claim.crc.has_value();
  facts.doubled = block_.doubled;
  facts.written = block_.written;
  facts.other_writable = block_.keep != Keep::lost;
  if (!facts.checked) return facts;
  const Form other = other_form(block_.written);
  facts.written_meets = meets(*block_.digest(block_.written), claim);
  facts.other_size_fits = check_.size(other) == *claim.size;
  if (const std::optional<Digest>& digest = block_.digest(other)) {
    facts.other_meets = meets(*digest, claim);
  }
  return facts;
}

// The block's decision. Where it needs the other form's CRC, that form is
// decoded again: from the input read again where the run can seek, else
// from the spool. nullopt when that fails.
std::optional<Decision> VerifyPass::decide() {
  const Decision first = decide_block(facts());
  if (first.next == Decision::Next::done) return first;
  const Form other = other_form(block_.written);
  if (going_back_) {
    if (!read_again(std::nullopt)) return std::nullopt;
  } else {
    if (!decode_again()) return std::nullopt;
    block_.digest(other) = check_.digest(other);
  }
  return decide_block(facts());
}

// Reads the block again from its first line after =ybegin through its end
// line, decoding both forms. With `write`, it first truncates the output to
// the block's start, so that the file never holds more than an exact
// beginning, then writes the block in that form. What it decodes must be
// what the first reading did: else the input has changed under the run.
bool VerifyPass::read_again(std::optional<Form> write) {
  if (write && !io_.output().truncate_and_seek(block_.output)) {
    io_.failed(PassEnd::write_failed);
    return false;
  }
  if (!io_.input().seek(block_.input)) {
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
    // output is then truncated after the block's =ybegin line.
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
  io_.input().fail_as_changed(EIO);
  io_.failed(PassEnd::read_failed);
  return false;
}

}  // namespace

PassEnd verify_pass(textio::InputStream& input, textio::OutputStream& output,
                    textio::SpoolFile* spool, textio::OutputStream& report,
                    BlockCheck& check, Counters& counters,
                    CheckCounters& checks) {
  VerifyPass pass(input, output, spool, report, check, counters, checks);
  return pass.run();
}

}  // namespace app
