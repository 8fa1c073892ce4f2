// Writes a deterministic multi-part yEnc post as a transport leaves it (every
// leading dot doubled, CR LF line ends) and the repair that Dot_Mend makes
// of it, for the benchmarks.
//
//   make_post SIZE SEED DAMAGED_FILE EXPECTED_FILE
//
// SIZE is the size of the damaged post in bytes, roughly (a K, M or G
// suffix multiplies by 1024, 1024^2 or 1024^3); SEED picks the data.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "repair_model.h"
#include "yenc_post.h"

namespace {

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

bool write_file(const char* name, const std::string& text) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 0;
  if (argc != 5 || !parse_size(argv[1], size)) {
    std::fprintf(stderr,
                 "usage: make_post SIZE SEED DAMAGED_FILE EXPECTED_FILE\n");
    return 2;
  }
  yenc_post::Options options;
  options.seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  options.line_length = 128;
  // An encoded line of 128 characters carries about 126 data bytes, and
  // takes about 130.3 bytes in the post with its doubled dots and CR LF.
  options.size = size / 130 * 126;
  if (options.size < 16) options.size = 16;
  // A block per 16 MiB of data, at least two.
  options.parts = options.size / (16u << 20) + 2;

  const yenc_post::Post post = yenc_post::make_post(options);
  const std::string damaged = yenc_post::damaged_text(post);
  if (!write_file(argv[3], damaged) ||
      !write_file(argv[4], repair_model::repaired_file(damaged))) {
    std::perror("make_post");
    return 1;
  }
  std::printf("%zu bytes, %zu blocks, %zu lines\n", damaged.size(),
              options.parts, post.lines.size());
  return 0;
}
