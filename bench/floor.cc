// The least that a copy with Dot_Mend's system calls can cost: one read per
// 4096-byte block, CR LF taken as LF and each LF written as CR LF, and one
// write per 4096 bytes of text, from the same page-aligned buffers. So that
// its text, and with it every write, is Dot_Mend's, it also takes the one
// look at the first bytes of each line that decides whether its first dot
// goes; there are no streams, pieces, Ctrl-Z rules, counters or messages.
// Each line is found with memchr and copied with memcpy.
//
//   floor INPUT OUTPUT

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kText = 4096;
constexpr std::size_t kFailed = ~std::size_t{0};

class Floor {
 public:
  explicit Floor(int output) : output_(output) {}

  // Copies the window [from, end) and gives how many bytes at its end wait
  // for the next one: a CR whose LF may follow, or the first bytes of a
  // line, too few to tell whether it is a marker. The state lives in locals
  // while a block is copied.
  std::size_t copy(const char* from, const char* const end, bool last) {
    char* out = out_;
    std::size_t room = left_;
    bool line_start = line_start_;
    std::size_t keep = 0;
    bool ok = true;
    while (from < end) {
      const auto* lf = static_cast<const char*>(
          std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const char* const stop = lf != nullptr ? lf : end;
      if (lf == nullptr && !last && line_start && stop - from < 7) {
        keep = static_cast<std::size_t>(end - from);
        break;
      }
      if (line_start) {
        line_start = false;
        from += first_dot(from, static_cast<std::size_t>(stop - from));
      }
      if (lf == nullptr) {
        keep = !last && end[-1] == '\r' ? 1 : 0;
        ok = put(out, room, from, static_cast<std::size_t>(end - from) - keep,
                 false);
        break;
      }
      const char* const run_end = lf > from && lf[-1] == '\r' ? lf - 1 : lf;
      const auto size = static_cast<std::size_t>(run_end - from);
      if (size < room) {
        std::memcpy(out, from, size);
        out[size] = '\r';
        out[size + 1] = '\n';
        out += size + 2;
        room -= size + 1;
      } else if (!put(out, room, from, size, true)) {
        ok = false;
        break;
      }
      from = lf + 1;
      line_start = true;
    }
    out_ = out;
    left_ = room;
    line_start_ = line_start;
    return ok ? keep : kFailed;
  }

  bool flush() { return left_ == kText || write_out(out_); }

 private:
  // 1 when the line that begins at `line` loses its first dot, else 0; it
  // follows the blocks as Dot_Mend does, so that the text is the same.
  std::size_t first_dot(const char* line, std::size_t size) {
    const std::string_view text(line, size);
    if (!in_block_) {
      in_block_ = starts_with_folded(text, "=ybegin");
      return 0;
    }
    if (starts_with_folded(text, "=yend")) {
      in_block_ = false;
      return 0;
    }
    return size >= 2 && line[0] == '.' && line[1] == '.' ? 1 : 0;
  }

  static bool starts_with_folded(std::string_view text,
                                 std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      const char c = text[i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != lower[i]) return false;
    }
    return true;
  }

  // The text that does not fit: a full buffer goes out when more text comes.
  bool put(char*& out, std::size_t& room, const char* from, std::size_t size,
           bool line_feed) {
    for (;;) {
      const std::size_t take = size < room ? size : room;
      std::memcpy(out, from, take);
      out += take;
      room -= take;
      from += take;
      size -= take;
      if (size == 0 && !line_feed) return true;
      if (room == 0) {
        if (!write_out(out)) return false;
        out = buffer_;
        room = kText;
      }
      if (size == 0) {
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
        --room;
        return true;
      }
    }
  }

  bool write_out(const char* out) {
    const char* data = buffer_;
    while (data < out) {
      const ssize_t put =
          ::write(output_, data, static_cast<std::size_t>(out - data));
      if (put <= 0) return false;
      data += put;
    }
    return true;
  }

  const int output_;
  char* out_ = buffer_;       // the next free byte of the buffer
  std::size_t left_ = kText;  // bytes of text that the buffer still takes
  bool line_start_ = true;
  bool in_block_ = false;
  alignas(4096) char buffer_[2 * kText];  // each LF as CR LF
};

// A read lands on a page of its own; the byte before it takes a CR that
// ended the last block.
alignas(4096) char input[2 * kBlock];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor INPUT OUTPUT\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const int out =
      ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    std::perror("floor");
    return 1;
  }
  static Floor copy(out);
  std::size_t keep = 0;  // bytes of the last block in front of the landing
  for (bool last = false; !last;) {
    ssize_t got = 0;
    do {
      got = ::read(in, input + kBlock, kBlock);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      std::perror("floor");
      return 1;
    }
    last = got == 0;
    const char* const from = input + kBlock - keep;
    keep = copy.copy(from, input + kBlock + got, last);
    if (keep == kFailed) {
      std::perror("floor");
      return 1;
    }
    std::memmove(input + kBlock - keep, input + kBlock + got - keep, keep);
  }
  if (!copy.flush() || ::close(out) != 0) {
    std::perror("floor");
    return 1;
  }
  return 0;
}
