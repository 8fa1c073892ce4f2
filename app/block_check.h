// The decoded size and CRC-32 of a block's data in its two forms: as read,
// and as repaired, where each line that began with two dots has lost its
// first. The two differ only by those dots, so one decoding serves both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/yenc_keywords.h"
#include "kernels/crc32.h"
#include "kernels/decode.h"
#include "textio/piece_end.h"

namespace app {

// The two forms in which a block's lines can be written.
enum class Form { repaired, as_read };

constexpr Form other_form(Form form) {
  return form == Form::repaired ? Form::as_read : Form::repaired;
}

// What one form of a block decodes to.
struct Digest {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;

  bool operator==(const Digest&) const = default;
};

// Whether a form decodes to what the =yend line claims, which has a size.
inline bool meets(const Digest& digest, const BlockClaim& claim) {
  return digest.size == *claim.size && (!claim.crc || digest.crc == *claim.crc);
}

// Which forms a check decodes: both at once, or only the one that is
// written, which the pass may choose up to the block's first line that
// begins with two dots.
enum class Decoding { both, written };

class BlockCheck {
 public:
  // Takes the decoder and the CRC that this CPU runs fastest.
  BlockCheck();

  // Starts a block's data; `form` is the written one, for `written`.
  void start(Decoding decoding, Form form = Form::repaired);
  // Sets the written form; only before the first line with two dots.
  void choose(Form form) { form_ = form; }
  // One piece of a data line, in order; `doubled` says that it is the
  // first piece of a line that begins with two dots. Called for every
  // line, so the usual case, a piece that is only gathered, is inline, and
  // so is the dot of a line with two where only the written form is
  // decoded: a stuffed post has many. Such a dot where both forms are, a
  // full buffer, an empty line and a line that ends with '=' go to
  // data_rest(), which has the rest of the rule.
  void data(std::string_view piece, textio::PieceEnd end, bool doubled) {
    if (doubled && decoding_ == Decoding::written) {
      ++doubled_;
      if (form_ == Form::repaired) piece.remove_prefix(1);
      doubled = false;
    }
    const std::size_t size = piece.size();
    if (!doubled && gathered_ + size <= kGatherSize && size > 1 &&
        (end == textio::PieceEnd::inside_line || piece[size - 2] != '=')) {
      if (end == textio::PieceEnd::line_end) piece.remove_suffix(1);
      std::memcpy(encoded_ + gathered_, piece.data(), piece.size());
      gathered_ += piece.size();
      return;
    }
    data_rest(piece, end, doubled);
  }
  // Ends the data: the digests hold from here.
  void finish() { flush(Flush::all); }

  // Where the check stands: the written form's digest so far, at a point
  // where both forms are still the same bytes (before a block's first line
  // with two dots), and whether a '=' waits for its byte.
  struct Mark {
    Digest digest;
    bool escaped = false;
  };
  Mark mark();
  // Goes on from `mark` decoding both forms, as a block's first reading
  // did up to it.
  void resume(const Mark& mark);

  // The digest of `form`, where it was decoded.
  std::optional<Digest> digest(Form form) const;
  // The size of either form: they differ by the doubled dots.
  std::uint64_t size(Form form) const;
  std::uint64_t doubled() const { return doubled_; }

 private:
  void data_rest(std::string_view piece, textio::PieceEnd end, bool doubled);
  // Decodes what is gathered, and gives the CRCs all of it, or only its
  // whole blocks of kCrcBlock bytes, keeping the rest for the next time.
  enum class Flush { all, whole_blocks };
  void flush(Flush flush);

  const kernels::DecodeFunction decode_;
  const kernels::CrcFunction crc_;
  Decoding decoding_ = Decoding::both;
  Form form_ = Form::repaired;
  bool escaped_ = false;       // a '=' ended the last piece inside its line
  std::uint64_t doubled_ = 0;  // lines that began with two dots
  // The form decoded into the buffer: the written one, or the repaired one
  // when both are decoded; then the form as read takes the same bytes and
  // the dots between them.
  Digest first_;
  Digest as_read_;
  // Encoded bytes gathered for the decoder, and the buffer it decodes them
  // into, where vector stores may write past the last byte. Both start a
  // cache line, and the buffer comes first: the decoder's loads then never
  // fall 4 KiB after its recent stores, which the CPU would take for a
  // dependence and wait on.
  static constexpr std::size_t kGatherSize = 4096;
  static constexpr std::size_t kCrcBlock = 64;
  std::size_t gathered_ = 0;
  std::size_t kept_ = 0;  // decoded bytes that wait for a whole block
  alignas(64) unsigned char decoded_[kCrcBlock + kGatherSize +
                                     kernels::kDecodeSlack];
  alignas(64) char encoded_[kGatherSize];
};

}  // namespace app
