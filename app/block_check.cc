#include "app/block_check.h"

#include <cstring>

namespace app {

BlockCheck::BlockCheck()
    : decode_(kernels::chosen_decode_kernel().run),
      crc_(kernels::chosen_crc_kernel().run) {}

// The buffers need no clearing: only the bytes that `gathered_` counts are
// read.
void BlockCheck::start(Decoding decoding, Form form) {
  decoding_ = decoding;
  form_ = form;
  escaped_ = false;
  doubled_ = 0;
  first_ = as_read_ = {};
  gathered_ = 0;
  kept_ = 0;
}

BlockCheck::Mark BlockCheck::mark() {
  flush(Flush::all);
  return {first_, escaped_};
}

void BlockCheck::resume(const Mark& mark) {
  decoding_ = Decoding::both;
  escaped_ = mark.escaped;
  doubled_ = 0;
  first_ = as_read_ = mark.digest;
  gathered_ = 0;
  kept_ = 0;
}

// The encoded bytes are gathered and decoded a few KiB at a time: a vector
// decoder is fastest over long runs, and a CRC too.
void BlockCheck::data_rest(std::string_view piece, textio::PieceEnd end,
                           bool doubled) {
  const bool line_end = end == textio::PieceEnd::line_end;
  if (line_end) piece.remove_suffix(1);
  if (doubled) {
    // Both forms are decoded (data() takes the dot where one is). The dot
    // decodes in the form as read only: what came before is the same in
    // both, and goes into both CRCs first.
    ++doubled_;
    flush(Flush::all);
    const unsigned char dot = '.' - 42;
    as_read_.crc = crc_(as_read_.crc, &dot, 1);
    ++as_read_.size;
    piece.remove_prefix(1);
  }
  if (gathered_ + piece.size() > kGatherSize) flush(Flush::whole_blocks);
  // A '=' that ends its line gives nothing, and escapes nothing of the next
  // line: such a line, rare as it is, is decoded at once. The last byte is
  // looked at in the piece, not in the copy that may not be done yet.
  const bool open_escape = !piece.empty()  ? piece.back() == '='
                           : gathered_ > 0 ? encoded_[gathered_ - 1] == '='
                                           : escaped_;
  std::memcpy(encoded_ + gathered_, piece.data(), piece.size());
  gathered_ += piece.size();
  if (line_end && open_escape) {
    flush(Flush::whole_blocks);
    escaped_ = false;
  }
}

std::optional<Digest> BlockCheck::digest(Form form) const {
  if (decoding_ == Decoding::both) {
    return form == Form::repaired ? first_ : as_read_;
  }
  if (form == form_ || doubled_ == 0) return first_;
  return std::nullopt;
}

std::uint64_t BlockCheck::size(Form form) const {
  if (decoding_ == Decoding::both) {
    return form == Form::repaired ? first_.size : as_read_.size;
  }
  if (form == form_) return first_.size;
  return form == Form::repaired ? first_.size - doubled_
                                : first_.size + doubled_;
}

// Where both forms are decoded, the form as read takes every byte of the
// repaired one, and its dots apart. The CRC takes whole blocks of 64 bytes
// but at the end, which it folds without a byte-wise tail.
void BlockCheck::flush(Flush flush) {
  const unsigned char* const end =
      decode_(encoded_, encoded_ + gathered_, decoded_ + kept_, escaped_);
  gathered_ = 0;
  const auto size = static_cast<std::size_t>(end - decoded_);
  const std::size_t taken =
      flush == Flush::all ? size : size / kCrcBlock * kCrcBlock;
  first_.crc = crc_(first_.crc, decoded_, taken);
  first_.size += taken;
  if (decoding_ == Decoding::both) {
    as_read_.crc = crc_(as_read_.crc, decoded_, taken);
    as_read_.size += taken;
  }
  kept_ = size - taken;
  std::memmove(decoded_, decoded_ + taken, kept_);
}

}  // namespace app
