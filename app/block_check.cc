#include "app/block_check.h"

namespace app {

BlockCheck::BlockCheck()
    : decode_(chosen_decode_kernel().decode),
      crc_(chosen_crc_kernel().update) {}

// The buffer needs no clearing: only the bytes that `pending_` counts are
// read.
void BlockCheck::start(Decoding decoding, Form form) {
  decoding_ = decoding;
  form_ = form;
  escaped_ = false;
  doubled_ = 0;
  first_ = as_read_ = {};
  pending_ = 0;
}

void BlockCheck::data(std::string_view piece, textio::PieceEnd end,
                      bool doubled) {
  if (end == textio::PieceEnd::line_end) piece.remove_suffix(1);
  if (doubled) {
    ++doubled_;
    if (decoding_ == Decoding::both) {
      // The dot decodes in the form as read only: what came before is the
      // same in both, and goes into both CRCs first.
      flush();
      const unsigned char dot = '.' - 42;
      as_read_.crc = crc_(as_read_.crc, &dot, 1);
      ++as_read_.size;
      piece.remove_prefix(1);
    } else if (form_ == Form::repaired) {
      piece.remove_prefix(1);
    }
  }
  if (pending_ + piece.size() > kRoom) flush();
  unsigned char* const to = decode_(piece.data(), piece.data() + piece.size(),
                                    decoded_ + pending_, escaped_);
  // A '=' that ends its line gives nothing.
  if (end == textio::PieceEnd::line_end) escaped_ = false;
  pending_ = static_cast<std::size_t>(to - decoded_);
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
// repaired one, and its dots apart.
void BlockCheck::flush() {
  first_.crc = crc_(first_.crc, decoded_, pending_);
  first_.size += pending_;
  if (decoding_ == Decoding::both) {
    as_read_.crc = crc_(as_read_.crc, decoded_, pending_);
    as_read_.size += pending_;
  }
  pending_ = 0;
}

}  // namespace app
