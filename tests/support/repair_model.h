// A plain model of the whole repair, for checking the real run against: the
// input is taken in memory as a whole and goes through one simple pass per
// rule, so that nothing depends on blocks, buffers or how reads split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/repair_pass.h"
#include "textio/host.h"

namespace repair_model {

// What the program reads from its input: a disk file, or a character device
// (a terminal), which ends its text at the first Ctrl-Z.
enum class Source { disk, device };

// A pipe, a FIFO or a socket carries its bytes as a disk file does.
inline Source source_of(textio::HandleKind kind) {
  return kind == textio::HandleKind::char_device ? Source::device
                                                 : Source::disk;
}

// The text that the input stream hands on, before it is cut into pieces:
// the Ctrl-Z rule of the source, then each CR LF folded into LF.
std::string input_text(std::string_view file, Source source);

// The text cut into lines (each ending after its LF, the last one maybe
// without) and every line into pieces of at most `most` bytes.
std::vector<std::vector<std::string>> lines_and_pieces(std::string_view text,
                                                       std::size_t most);

// Every LF becomes CR LF.
std::string to_crlf(std::string_view text);

// Whether `text` begins with `marker` (given in lower case) in any mix of
// cases; only the ASCII letters have cases.
bool begins_with_any_case(std::string_view text, std::string_view marker);

struct Outcome {
  std::string output;           // the output file's bytes
  std::string standard_output;  // banner, trace and summary, as written
  std::string standard_error;
  int status = 0;
  std::int64_t parts_found = 0;
  std::int64_t lines_processed = 0;
  std::int64_t lines_fixed = 0;
};

// The one system call of a run that fails, if any.
enum class Stop { none, read, write };
struct Fault {
  Stop stop = Stop::none;
  // Stop::read: the reads of the input give the first `at` bytes of the
  // file, and the next read fails. Stop::write: the output takes the first
  // `at` bytes of the file, as stored, and the write after them fails.
  std::size_t at = 0;
};

// A whole run "Dot_Mend in out [-debug]" with the output a regular file:
// without a fault, over an input that reads to its end and an output that
// takes everything.
Outcome repair(std::string_view file, Source source, bool debug,
               Fault fault = {}, const std::string& input_name = "in.txt",
               const std::string& output_name = "out.txt");

// The output file that a run makes of a disk file.
std::string repaired_file(std::string_view file);

// Whether the run with -verify can write each block in the form that
// passes: it goes back over it (both files regular), or keeps it in a
// temporary file. Else each block is written in the form that the run
// chooses at its first line with two dots, from what the post has shown
// so far.
enum class GoingBack { possible, impossible };

// A whole run "Dot_Mend in out -verify" without a fault: each block's
// lines decoded as read and as repaired, and its verdict from the =yend
// line's size= and CRC. `unkept_part` (from 1) is a block that the run
// could not keep, as where its temporary file failed; 0: none.
Outcome verify(std::string_view file, Source source, GoingBack going_back,
               const std::string& input_name = "in.txt",
               const std::string& output_name = "out.txt",
               std::int64_t unkept_part = 0);

// The CRC-32 of yEnc (and zlib), bit by bit.
std::uint32_t crc32(std::string_view bytes);

}  // namespace repair_model
