#include "app/messages.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace app::messages {
namespace {

constexpr const char* kVersion = "V0.12 10-05-2002";

// One message, built in a fixed buffer of the caller's frame from texts and
// decimal numbers. No call of the C library's formatter: it needs more
// stack than the tool has under a limit of 16 KiB. Names are at most 511
// bytes, so every message fits; a longer one keeps its first 1023 bytes.
class Message {
 public:
  Message& text(std::string_view part) {
    const std::size_t take = std::min(part.size(), kMost - size_);
    std::memcpy(text_ + size_, part.data(), take);
    size_ += take;
    return *this;
  }
  // Right-aligned in `width` bytes, as "%*lld" has it.
  Message& number(std::int64_t value, std::size_t width = 0) {
    const bool negative = value < 0;
    // The magnitude of the most negative value is no int64_t.
    const std::uint64_t magnitude = negative
                                        ? ~static_cast<std::uint64_t>(value) + 1
                                        : static_cast<std::uint64_t>(value);
    return digits(magnitude, negative, width);
  }
  Message& number(std::uint64_t value) { return digits(value, false, 0); }
  void write_to(textio::OutputStream& out) const { out.write({text_, size_}); }

 private:
  static constexpr std::size_t kMost = 1023;

  Message& digits(std::uint64_t value, bool negative, std::size_t width) {
    char backwards[24];
    std::size_t count = 0;
    do {
      backwards[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (negative) backwards[count++] = '-';
    for (std::size_t pad = count; pad < width; ++pad) text(" ");
    char forwards[24];
    for (std::size_t at = 0; at < count; ++at) {
      forwards[at] = backwards[count - 1 - at];
    }
    return text({forwards, count});
  }

  char text_[kMost];
  std::size_t size_ = 0;
};

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::verified:
      return "verified";
    case Verdict::verified_by_size:
      return "verified by size";
    case Verdict::kept_as_read:
      return "kept as read";
    case Verdict::damaged_by_repair:
      return "damaged by the repair";
    case Verdict::check_failed:
      return "check failed";
    case Verdict::not_checked:
      return "not checked";
  }
  return "check failed";
}

// A text and a count, as one write.
void print(textio::OutputStream& out, std::string_view text,
           std::int64_t count) {
  Message().text(text).number(count).write_to(out);
}

void print(textio::OutputStream& out, std::string_view text) {
  Message().text(text).write_to(out);
}

// The three counts of every summary.
void counts(textio::OutputStream& out, const Counters& counters) {
  print(out, "\n  Parts Found:     ", counters.parts_found);
  print(out, "\n  Lines Processed: ", counters.lines_processed);
  print(out, "\n  Lines Fixed:     ", counters.lines_fixed);
}

}  // namespace

// Each message is one write, as the console is written line by line.
void banner(textio::OutputStream& out, const Options& options) {
  Message().text("\nDot_Mend Version ").text(kVersion).write_to(out);
  if (options.option == Switch::debug) print(out, "\n  Debug Enabled");
  if (options.option == Switch::verify) print(out, "\n  Verify Enabled");
  Message()
      .text("\n  Input file:  '")
      .text(options.input)
      .text("'")
      .write_to(out);
  Message()
      .text("\n  Output file: '")
      .text(options.output)
      .text("'")
      .write_to(out);
}

void part(textio::OutputStream& out, std::int64_t number) {
  print(out, "\n    Part ", number);
}

void fixed_line(textio::OutputStream& out, std::int64_t number,
                std::size_t length) {
  Message()
      .text("\n      Line ")
      .number(number, 5)
      .text(":  Len: ")
      .number(std::uint64_t{length})
      .write_to(out);
}

void summary(textio::OutputStream& out, const Counters& counters) {
  counts(out, counters);
  print(out, "\n");
}

void verdict(textio::OutputStream& out, std::int64_t part, Verdict verdict,
             const BlockLabel& label) {
  Message()
      .text("\n    Part ")
      .number(part)
      .text(": ")
      .text(verdict_text(verdict))
      .write_to(out);
  if (label.named || label.part) print(out, " ");
  if (label.named) {
    Message().text(" '").text(label.name_text()).text("'").write_to(out);
  }
  if (label.part) {
    Message().text(" part ").number(std::uint64_t{*label.part}).write_to(out);
  }
}

void summary(textio::OutputStream& out, const Counters& counters,
             const CheckCounters& checks) {
  counts(out, counters);
  print(out, "\n  Parts Verified:  ", checks.parts_verified);
  print(out, "\n  Parts Failed:    ", checks.parts_failed);
  print(out, "\n");
}

void check_failed(textio::OutputStream& err, const Counters& counters,
                  const CheckCounters& checks) {
  Message()
      .text("Dot_Mend - Part check fail: ")
      .number(checks.parts_failed)
      .text(" of ")
      .number(counters.parts_found)
      .text(" parts\n")
      .write_to(err);
}

void report(textio::OutputStream& err, Failure failure, const char* text) {
  const char* what = failure == Failure::open   ? "open"
                     : failure == Failure::read ? "read"
                                                : "write";
  Message()
      .text("Dot_Mend - File ")
      .text(what)
      .text(" fail: ")
      .text(text)
      .text("\n")
      .write_to(err);
}

}  // namespace app::messages
