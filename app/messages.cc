#include "app/messages.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace app::messages {
namespace {

constexpr const char* kVersion = "V0.12 10-05-2002";

// One message, written piece by piece as it is formed: texts and decimal
// numbers, with no call of the C library's formatter, which needs more
// stack than the tool has under a limit of 16 KiB. The stream makes the
// same writes of the pieces as of the whole. Names are at most 511 bytes,
// so every message fits; a longer one keeps its first 1023 bytes.
class Message {
 public:
  explicit Message(textio::OutputStream& out) : out_(out) {}

  Message& text(std::string_view part) {
    const std::size_t take = std::min(part.size(), left_);
    if (take > 0) out_.write(part.substr(0, take));
    left_ -= take;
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

 private:
  // Formed from the last digit back, padding and sign first.
  Message& digits(std::uint64_t value, bool negative, std::size_t width) {
    char field[32];
    char* const end = field + sizeof field;
    char* first = end;
    do {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (negative) *--first = '-';
    while (end - first < static_cast<std::ptrdiff_t>(width) && first > field) {
      *--first = ' ';
    }
    return text({first, static_cast<std::size_t>(end - first)});
  }

  textio::OutputStream& out_;
  std::size_t left_ = 1023;
};

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::verified:
      return "verified";
    case Verdict::verified_by_size:
      return "verified by size";
    case Verdict::kept_as_read:
      return "kept as read";
    case Verdict::not_kept:
      return "could not be kept";
    case Verdict::check_failed:
      return "check failed";
    case Verdict::not_checked:
      return "not checked";
  }
  return "check failed";
}

// A text and a count.
void print(textio::OutputStream& out, std::string_view text,
           std::int64_t count) {
  Message(out).text(text).number(count);
}

void print(textio::OutputStream& out, std::string_view text) {
  Message(out).text(text);
}

// The three counts of every summary.
void counts(textio::OutputStream& out, const Counters& counters) {
  print(out, "\n  Parts Found:     ", counters.parts_found);
  print(out, "\n  Lines Processed: ", counters.lines_processed);
  print(out, "\n  Lines Fixed:     ", counters.lines_fixed);
}

}  // namespace

void banner(textio::OutputStream& out, const Options& options) {
  Message(out).text("\nDot_Mend Version ").text(kVersion);
  if (options.option == Switch::debug) print(out, "\n  Debug Enabled");
  if (options.option == Switch::verify) print(out, "\n  Verify Enabled");
  Message(out).text("\n  Input file:  '").text(options.input).text("'");
  Message(out).text("\n  Output file: '").text(options.output).text("'");
}

void part(textio::OutputStream& out, std::int64_t number) {
  print(out, "\n    Part ", number);
}

void fixed_line(textio::OutputStream& out, std::int64_t number,
                std::size_t length) {
  Message(out)
      .text("\n      Line ")
      .number(number, 5)
      .text(":  Len: ")
      .number(std::uint64_t{length});
}

void summary(textio::OutputStream& out, const Counters& counters) {
  counts(out, counters);
  print(out, "\n");
}

void verdict(textio::OutputStream& out, std::int64_t part, Verdict verdict,
             const BlockLabel& label) {
  Message(out)
      .text("\n    Part ")
      .number(part)
      .text(": ")
      .text(verdict_text(verdict));
  if (label.named || label.part) print(out, " ");
  if (label.named) {
    Message(out).text(" '").text(label.name_text()).text("'");
  }
  if (label.part) {
    Message(out).text(" part ").number(std::uint64_t{*label.part});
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
  Message(err)
      .text("Dot_Mend - Part check fail: ")
      .number(checks.parts_failed)
      .text(" of ")
      .number(counters.parts_found)
      .text(" parts\n");
}

void report(textio::OutputStream& err, Failure failure, const char* text) {
  const char* what = failure == Failure::open   ? "open"
                     : failure == Failure::read ? "read"
                                                : "write";
  Message(err)
      .text("Dot_Mend - File ")
      .text(what)
      .text(" fail: ")
      .text(text)
      .text("\n");
}

}  // namespace app::messages
