// The input stream over fuzzed bytes and read splits. Input: a settings byte
// (bits 0-1 the kind: disk, character device, pipe, disk; bit 2 a small
// piece capacity; bit 3 a failing read; bits 4-7 how many read sizes
// follow), a capacity byte, the number of the read that fails, two bytes per
// read size, then the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_input.h"
#include "repair_model.h"
#include "textio/text_io.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t piece) {
  std::fprintf(stderr, "piece %zu: %s\n", piece, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz_input::Reader reader(data, size);
  const unsigned settings = reader.byte();
  const unsigned capacity_byte = reader.byte();
  const unsigned failing_read = reader.byte();
  const textio::HandleKind kind = fuzz_input::input_kind(settings);
  const std::size_t capacity =
      (settings & 4) != 0 ? 2 + capacity_byte % 64 : 2048;
  const std::vector<std::size_t> reads = reader.reads(settings >> 4);
  const std::string file = reader.rest();

  testing_host::FakeHost host;
  host.add_file("in.txt", file, kind);
  if (!reads.empty()) {
    host.read_limit = [&reads, turn = std::size_t{0}](std::size_t) mutable {
      return reads[turn++ % reads.size()];
    };
  }
  if ((settings & 8) != 0) {
    host.fail(testing_host::Call::read, 1 + static_cast<int>(failing_read % 8));
  }
  textio::TextIo io(host);
  textio::InputStream* in = io.open_for_reading("in.txt");
  if (in == nullptr) fail("the open failed", 0);

  const auto source = repair_model::source_of(kind);
  const std::string text = repair_model::input_text(file, source);
  std::vector<std::string> expected;
  for (const auto& line : repair_model::lines_and_pieces(text, capacity - 1)) {
    expected.insert(expected.end(), line.begin(), line.end());
  }

  std::vector<char> line(capacity + 1);
  std::size_t count = 0;
  std::size_t delivered = 0;
  for (;;) {
    line[capacity] = 'S';
    const std::size_t got = in->read_piece(line.data(), capacity);
    if (line[capacity] != 'S') fail("wrote past the capacity", count);
    if (got == 0) break;
    if (got > capacity - 1) fail("a piece is longer than it may be", count);
    if (line[got] != '\0') fail("no zero byte after the piece", count);
    const std::string piece(line.data(), got);
    const std::size_t lf = piece.find('\n');
    if (lf != std::string::npos && lf + 1 != got) {
      fail("an LF inside a piece", count);
    }
    if (count >= expected.size() || piece != expected[count]) {
      fail("a piece differs from the model's", count);
    }
    delivered += got;
    ++count;
  }
  // Nothing more comes, and the buffer is left alone.
  std::memset(line.data(), 'k', capacity);
  if (in->read_piece(line.data(), capacity) != 0)
    fail("a read after the end", count);
  for (std::size_t i = 0; i < capacity; ++i) {
    if (line[i] != 'k') fail("a read after the end touched the buffer", count);
  }
  if (in->failed()) {
    if (delivered > text.size()) fail("more text than the model's", count);
  } else {
    if (count != expected.size()) fail("pieces are missing", count);
    if (!in->at_end()) fail("the end was not seen", count);
  }
  if (io.close(*in) != 0) fail("the close failed", count);
  return 0;
}
