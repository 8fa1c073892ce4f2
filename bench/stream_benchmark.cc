// Microbenchmarks of the text streams and of the repair pass, over a host
// that reads a generated post from memory and drops what is written.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/repair_pass.h"
#include "kernels/crc32.h"
#include "kernels/decode.h"
#include "textio/text_input.h"
#include "textio/text_output.h"
#include "yenc_post.h"

namespace {

constexpr std::size_t kLine = 2048;

// Every handle reads the same text from its start; writes are counted and
// dropped.
class MemoryHost final : public textio::Host {
 public:
  explicit MemoryHost(std::string_view input) : input_(input) {}

  int open(const char* /*name*/, textio::OpenFor /*access*/) override {
    return 3;
  }
  std::ptrdiff_t read(int /*handle*/, char* buffer, std::size_t size) override {
    const std::size_t take = std::min(size, input_.size() - position_);
    std::memcpy(buffer, input_.data() + position_, take);
    position_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }
  std::ptrdiff_t write(int /*handle*/, const char* /*data*/,
                       std::size_t size) override {
    written_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }
  int close(int /*handle*/) override { return 0; }
  int query(int /*handle*/, textio::HandleInfo& info) override {
    info.kind = textio::HandleKind::regular;
    return 0;
  }
  int empty(int /*handle*/) override { return 0; }
  int seek(int /*handle*/, std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return 0;
  }
  int truncate(int /*handle*/, std::uint64_t /*length*/) override { return 0; }
  int current_directory(char* buffer, std::size_t size) override {
    if (size < 2) return -1;
    std::memcpy(buffer, "/", 2);
    return 0;
  }
  int open_standard_handles() override { return 0; }

  void rewind() { position_ = 0; }
  std::size_t written() const { return written_; }

 private:
  std::string_view input_;
  std::size_t position_ = 0;
  std::size_t written_ = 0;
};

// A damaged post of about 4 MiB, as it is on disk.
const std::string& post() {
  static const std::string text = [] {
    yenc_post::Options options;
    options.seed = 7;
    options.size = 4u << 20;
    options.parts = 4;
    return yenc_post::damaged_text(yenc_post::make_post(options));
  }();
  return text;
}

// The same post as the pieces that the input stream delivers.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> list;
    MemoryHost host(post());
    textio::ErrorNumber error;
    textio::InputStream in(host, error, 3, {});
    std::string_view piece;
    textio::PieceEnd end{};
    while (in.next_piece(kLine, piece, end)) list.emplace_back(piece);
    return list;
  }();
  return all;
}

void count(benchmark::State& state, std::size_t items, std::size_t bytes) {
  const std::int64_t iterations = state.iterations();
  state.SetItemsProcessed(iterations * static_cast<std::int64_t>(items));
  state.SetBytesProcessed(iterations * static_cast<std::int64_t>(bytes));
}

// The read path as the tests use it: each piece copied to the caller.
void BM_ReadPiece(benchmark::State& state) {
  MemoryHost host(post());
  textio::ErrorNumber error;
  std::size_t count_of_pieces = 0;
  for (auto _ : state) {
    host.rewind();
    textio::InputStream in(host, error, 3, {});
    char line[kLine];
    count_of_pieces = 0;
    while (in.read_piece(line, sizeof line) != 0) ++count_of_pieces;
    benchmark::DoNotOptimize(line);
  }
  count(state, count_of_pieces, post().size());
}
BENCHMARK(BM_ReadPiece);

// The read path as the repair pass uses it: pieces seen where they lie.
void BM_NextPiece(benchmark::State& state) {
  MemoryHost host(post());
  textio::ErrorNumber error;
  std::size_t count_of_pieces = 0;
  for (auto _ : state) {
    host.rewind();
    textio::InputStream in(host, error, 3, {});
    count_of_pieces = 0;
    std::string_view piece;
    textio::PieceEnd end{};
    while (in.next_piece(kLine, piece, end)) {
      benchmark::DoNotOptimize(piece.data());
      ++count_of_pieces;
    }
  }
  count(state, count_of_pieces, post().size());
}
BENCHMARK(BM_NextPiece);

// The write path: every piece written, then the last buffer flushed.
template <bool kAsPieces>
void BM_Write(benchmark::State& state) {
  MemoryHost host("");
  textio::ErrorNumber error;
  std::size_t bytes = 0;
  for (const std::string& piece : pieces()) bytes += piece.size();
  for (auto _ : state) {
    textio::OutputStream out(host, error, 4, {}, textio::Buffering::full);
    for (const std::string& piece : pieces()) {
      if (kAsPieces) {
        out.write_piece(piece, piece.back() == '\n'
                                   ? textio::PieceEnd::line_end
                                   : textio::PieceEnd::inside_line);
      } else {
        out.write(piece);
      }
    }
    out.flush();
  }
  benchmark::DoNotOptimize(host.written());
  count(state, pieces().size(), bytes);
}
BENCHMARK(BM_Write<false>)->Name("BM_Write");
BENCHMARK(BM_Write<true>)->Name("BM_WritePiece");

// The whole pass, from the bytes read to the bytes written.
void BM_RepairPass(benchmark::State& state) {
  MemoryHost host(post());
  textio::ErrorNumber error;
  std::int64_t lines = 0;
  for (auto _ : state) {
    host.rewind();
    textio::InputStream in(host, error, 3, {});
    textio::OutputStream out(host, error, 4, {}, textio::Buffering::full);
    app::Counters counters;
    app::repair_pass(in, out, nullptr, counters);
    out.flush();
    lines = counters.lines_processed;
  }
  count(state, static_cast<std::size_t>(lines), post().size());
}
BENCHMARK(BM_RepairPass);

// The encoded bytes of 16 MiB of data as the check of a block hands them to
// the decoder: its lines' bytes without their line ends, 0, LF, CR and '='
// escaped, as in real posts. So much that a branch predictor cannot learn
// the bytes by heart over the iterations, as it learns a block of 256 KiB.
const std::string& encoded_data() {
  static const std::string text = [] {
    std::string made;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < (1u << 24); ++i) {
      const auto e = static_cast<unsigned char>(byte(random) + 42);
      if (e == 0 || e == '\n' || e == '\r' || e == '=') {
        made += '=';
        made += static_cast<char>(e + 64);
      } else {
        made += static_cast<char>(e);
      }
    }
    return made;
  }();
  return text;
}

// Each decode kernel over those bytes 4 KiB a call, as the check gathers
// them, and in one call.
void BM_Decode(benchmark::State& state, const kernels::DecodeKernel* kernel,
               bool gathered) {
  if (!kernel->available()) {
    state.SkipWithError("the CPU lacks a feature of the kernel");
    return;
  }
  const std::string& text = encoded_data();
  constexpr std::size_t kGather = 4096;
  std::vector<unsigned char> out((gathered ? kGather : text.size()) +
                                 kernels::kDecodeSlack);
  for (auto _ : state) {
    bool escaped = false;
    unsigned char* to = out.data();
    if (gathered) {
      for (std::size_t at = 0; at < text.size(); at += kGather) {
        const std::size_t size = std::min(kGather, text.size() - at);
        to = kernel->run(text.data() + at, text.data() + at + size, out.data(),
                         escaped);
        benchmark::DoNotOptimize(to);
      }
    } else {
      to = kernel->run(text.data(), text.data() + text.size(), to, escaped);
    }
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  count(state, gathered ? (text.size() + kGather - 1) / kGather : 1,
        text.size());
}

// Each CRC kernel over 1 MiB of random bytes, in calls of `chunk` bytes.
void BM_Crc(benchmark::State& state, const kernels::CrcKernel* kernel) {
  if (!kernel->available()) {
    state.SkipWithError("the CPU lacks a feature of the kernel");
    return;
  }
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> data(1u << 20);
  std::mt19937 random(12);
  for (unsigned char& b : data) b = static_cast<unsigned char>(random());
  for (auto _ : state) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      crc = kernel->run(crc, data.data() + at, chunk);
    }
    benchmark::DoNotOptimize(crc);
  }
  count(state, data.size() / chunk, data.size());
}

const bool kKernelBenchmarks = [] {
  for (const kernels::DecodeKernel& kernel : kernels::decode_kernels()) {
    const std::string name = std::string("BM_Decode/") + kernel.name;
    benchmark::RegisterBenchmark((name + "/gathered").c_str(), BM_Decode,
                                 &kernel, true);
    benchmark::RegisterBenchmark((name + "/whole").c_str(), BM_Decode, &kernel,
                                 false);
  }
  for (const kernels::CrcKernel& kernel : kernels::crc_kernels()) {
    benchmark::RegisterBenchmark((std::string("BM_Crc/") + kernel.name).c_str(),
                                 BM_Crc, &kernel)
        ->Arg(4096)
        ->Arg(65536);
  }
  return true;
}();

}  // namespace
