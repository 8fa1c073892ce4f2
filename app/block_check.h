// yEnc's own checks of one block, the size and the CRC-32 of its decoded
// data, over both forms of the block: as read, and as repaired, where each
// line that began with two dots has lost its first. The two differ only by
// those dots, so one decoding serves both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/piece_end.h"

namespace app {

// Which forms of a block its =yend line confirms.
struct BlockResult {
  bool checked = false;   // the =yend line has a decimal size=
  bool with_crc = false;  // and a usable CRC, which took part
  bool read_passes = false;
  bool repaired_passes = false;
  // Only the repaired form was decoded, and the form as read has the size
  // that the block gives: its CRC alone can tell.
  bool read_unknown = false;
};

// Which forms the check decodes. A run that can read a block again needs
// only the repaired form: the form as read is the rare one to pass, and its
// size tells when it can.
enum class Forms { both, repaired };

class BlockCheck {
 public:
  // Starts a block at its =ybegin line, whose first piece this is: a
  // part= field there says that the block's CRC is pcrc32=, else crc32=.
  void start(std::string_view ybegin, Forms forms);
  // Starts the same block again from its first data line, decoding the
  // pieces as they are fed: the form as read, when they are fed whole.
  void restart();
  // One piece of a data line, in order; `dropped` says that the repair
  // drops its first byte, the first of two dots.
  void data(std::string_view piece, textio::PieceEnd end, bool dropped);
  // Ends the block at its =yend line, whose first piece this is.
  BlockResult finish(std::string_view yend);

 private:
  void flush();

  Forms forms_ = Forms::both;
  bool multi_part_ = false;
  bool escaped_ = false;       // a '=' ended the last piece inside its line
  bool diverged_ = false;      // a dot has been dropped: the CRCs differ
  std::uint64_t dropped_ = 0;  // dots dropped: the form as read is longer
  std::uint64_t read_size_ = 0;
  std::uint64_t repaired_size_ = 0;
  std::uint32_t read_crc_ = 0;
  std::uint32_t repaired_crc_ = 0;
  // Decoded bytes that the CRCs have yet to take, of each form: zlib's CRC
  // is fastest over a few KiB at a time. The form as read has its own only
  // once a dot has been dropped.
  std::size_t pending_ = 0;
  std::size_t read_pending_ = 0;
  unsigned char decoded_[4096];
  unsigned char read_decoded_[4096 + 1];
};

}  // namespace app
