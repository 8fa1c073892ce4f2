// Writes a deterministic multi-part yEnc post as a transport leaves it (every
// leading dot doubled, CR LF line ends) and the repair that Dot_Mend makes
// of it, for the benchmarks.
//
//   make_post SIZE SEED DAMAGED_FILE EXPECTED_FILE [SHAPE]
//
// SIZE is the size of the damaged post in bytes, roughly (a K, M or G
// suffix multiplies by 1024, 1024^2 or 1024^3); SEED picks the data. SHAPE
// is one of:
//   yenc128  encoded lines of 128 bytes (the default)
//   short    the encoded text cut into lines of 1 to 8 bytes, a quarter of
//            them beginning with a dot
//   dots     encoded lines of 128 bytes, every one beginning with ".." in
//            the damaged post
//   long     encoded lines of 3000 bytes, each read in two pieces
//   lf       encoded lines of 128 bytes, the damaged post ending its lines
//            in LF alone
//   plain    encoded lines of 128 bytes without the =y lines: no block, so
//            nothing to repair
//   parts    encoded lines of 128 bytes in blocks of 150 KiB of data, as a
//            post of many small parts is (850 of them in 128 MiB)

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "yenc_post.h"

namespace {

enum class Shape { yenc128, short_lines, dots, long_lines, lf, plain, parts };

bool parse_size(const char* text, std::size_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return false;
  unsigned long long scale = 1;
  if (*end == 'K') scale = 1ull << 10;
  if (*end == 'M') scale = 1ull << 20;
  if (*end == 'G') scale = 1ull << 30;
  if (scale != 1) ++end;
  if (*end != '\0' || value == 0) return false;
  size = static_cast<std::size_t>(value * scale);
  return true;
}

bool parse_shape(std::string_view name, Shape& shape) {
  struct Named {
    std::string_view name;
    Shape shape;
  };
  constexpr Named kShapes[] = {
      {"yenc128", Shape::yenc128}, {"short", Shape::short_lines},
      {"dots", Shape::dots},       {"long", Shape::long_lines},
      {"lf", Shape::lf},           {"plain", Shape::plain},
      {"parts", Shape::parts},
  };
  for (const Named& named : kShapes) {
    if (named.name == name) {
      shape = named.shape;
      return true;
    }
  }
  return false;
}

// The two files, written line by line so that a post of gigabytes does not
// have to be held twice more in memory.
class Writer {
 public:
  Writer(const char* damaged, const char* expected, Shape shape)
      : damaged_(std::fopen(damaged, "wb")),
        expected_(std::fopen(expected, "wb")),
        line_end_(shape == Shape::lf ? "\n" : "\r\n") {}
  ~Writer() {
    if (damaged_ != nullptr) std::fclose(damaged_);
    if (expected_ != nullptr) std::fclose(expected_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool opened() const { return damaged_ != nullptr && expected_ != nullptr; }

  // The transport doubles every leading dot; the repair takes the second
  // off again inside a block only. The repair ends every line in CR LF.
  void line(std::string_view text, bool in_block) {
    const bool dotted = !text.empty() && text.front() == '.';
    if (dotted) put(damaged_, ".");
    put(damaged_, text);
    put(damaged_, line_end_);
    if (dotted && !in_block) put(expected_, ".");
    put(expected_, text);
    put(expected_, "\r\n");
    damaged_size_ += text.size() + line_end_.size() + (dotted ? 1 : 0);
    ++lines_;
  }

  bool close() {
    const bool ok =
        !failed_ && std::fclose(damaged_) == 0 && std::fclose(expected_) == 0;
    damaged_ = expected_ = nullptr;
    return ok;
  }

  std::size_t damaged_size() const { return damaged_size_; }
  std::size_t lines() const { return lines_; }

 private:
  void put(std::FILE* file, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
      failed_ = true;
    }
  }

  std::FILE* damaged_;
  std::FILE* expected_;
  const std::string_view line_end_;
  bool failed_ = false;
  std::size_t damaged_size_ = 0;
  std::size_t lines_ = 0;
};

// The encoded lines of a block cut into lines of 1 to 8 bytes.
void write_short_lines(Writer& writer, const std::string& text,
                       std::mt19937& random) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = 1 + random() % 8;
    std::string line = text.substr(at, length);
    at += line.size();
    const unsigned roll = random() % 16;
    if (roll < 4) line.front() = '.';
    if (roll == 0 && line.size() > 1) line[1] = '.';
    writer.line(line, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 0;
  Shape shape = Shape::yenc128;
  if ((argc != 5 && argc != 6) || !parse_size(argv[1], size) ||
      (argc == 6 && !parse_shape(argv[5], shape))) {
    std::fprintf(stderr,
                 "usage: make_post SIZE SEED DAMAGED_FILE EXPECTED_FILE "
                 "[yenc128|short|dots|long|lf|plain|parts]\n");
    return 2;
  }
  yenc_post::Options options;
  options.seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  options.line_length = shape == Shape::long_lines ? 3000 : 128;
  // An encoded line of 128 characters carries about 126 data bytes, and
  // takes about 130.3 bytes in the post with its doubled dots and CR LF; cut
  // into short lines, it takes about 190. Longer lines need fewer line ends.
  std::size_t per_126 = 130;
  if (shape == Shape::short_lines) per_126 = 190;
  if (shape == Shape::long_lines) per_126 = 129;
  options.size = size / per_126 * 126;
  if (options.size < 16) options.size = 16;
  // A block per 16 MiB of data, at least two; or per 150 KiB.
  const std::size_t block_size =
      shape == Shape::parts ? std::size_t{150} << 10 : std::size_t{16} << 20;
  options.parts = options.size / block_size + 2;

  const yenc_post::Post post = yenc_post::make_post(options);
  Writer writer(argv[3], argv[4], shape);
  if (!writer.opened()) {
    std::perror("make_post");
    return 1;
  }
  std::mt19937 random(options.seed + 1);
  for (const yenc_post::Line& line : post.lines) {
    const bool marker = line.in_block && line.text.starts_with("=y");
    if (!line.in_block || marker) {
      if (shape != Shape::plain || !marker) writer.line(line.text, false);
      continue;
    }
    if (shape == Shape::short_lines) {
      write_short_lines(writer, line.text, random);
    } else if (shape == Shape::dots) {
      std::string dotted = line.text;
      dotted.front() = '.';
      writer.line(dotted, true);
    } else {
      writer.line(line.text, shape != Shape::plain);
    }
  }
  if (!writer.close()) {
    std::perror("make_post");
    return 1;
  }
  std::printf("%zu bytes, %zu blocks, %zu lines\n", writer.damaged_size(),
              shape == Shape::plain ? 0 : options.parts, writer.lines());
  return 0;
}
