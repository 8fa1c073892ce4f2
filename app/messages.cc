#include "app/messages.h"

#include <cstdarg>
#include <cstdio>

namespace app::messages {
namespace {

constexpr const char* kVersion = "V0.12 10-05-2002";

// Names are at most 511 bytes, so every message fits.
__attribute__((format(printf, 2, 3))) void print(textio::OutputStream& out,
                                                 const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length <= 0) return;
  const auto size = static_cast<std::size_t>(length) < sizeof text
                        ? static_cast<std::size_t>(length)
                        : sizeof text - 1;
  out.write({text, size});
}

long long wide(std::int64_t value) { return static_cast<long long>(value); }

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

// The three counts of every summary.
void counts(textio::OutputStream& out, const Counters& counters) {
  print(out, "\n  Parts Found:     %lld", wide(counters.parts_found));
  print(out, "\n  Lines Processed: %lld", wide(counters.lines_processed));
  print(out, "\n  Lines Fixed:     %lld", wide(counters.lines_fixed));
}

}  // namespace

void banner(textio::OutputStream& out, const Options& options) {
  print(out, "\nDot_Mend Version %s", kVersion);
  if (options.option == Switch::debug) print(out, "\n  Debug Enabled");
  if (options.option == Switch::verify) print(out, "\n  Verify Enabled");
  print(out, "\n  Input file:  '%s'", options.input);
  print(out, "\n  Output file: '%s'", options.output);
}

void part(textio::OutputStream& out, std::int64_t number) {
  print(out, "\n    Part %lld", wide(number));
}

void fixed_line(textio::OutputStream& out, std::int64_t number,
                std::size_t length) {
  print(out, "\n      Line %5lld:  Len: %llu", wide(number),
        static_cast<unsigned long long>(length));
}

void summary(textio::OutputStream& out, const Counters& counters) {
  counts(out, counters);
  print(out, "\n");
}

void verdict(textio::OutputStream& out, std::int64_t part, Verdict verdict,
             const BlockLabel& label) {
  print(out, "\n    Part %lld: %s", wide(part), verdict_text(verdict));
  if (label.named || label.part) print(out, " ");
  if (label.named) {
    const std::string_view name = label.name_text();
    print(out, " '%.*s'", static_cast<int>(name.size()), name.data());
  }
  if (label.part) {
    print(out, " part %llu", static_cast<unsigned long long>(*label.part));
  }
}

void summary(textio::OutputStream& out, const Counters& counters,
             const CheckCounters& checks) {
  counts(out, counters);
  print(out, "\n  Parts Verified:  %lld", wide(checks.parts_verified));
  print(out, "\n  Parts Failed:    %lld", wide(checks.parts_failed));
  print(out, "\n");
}

void check_failed(textio::OutputStream& err, const Counters& counters,
                  const CheckCounters& checks) {
  print(err, "Dot_Mend - Part check fail: %lld of %lld parts\n",
        wide(checks.parts_failed), wide(counters.parts_found));
}

void report(textio::OutputStream& err, Failure failure, const char* text) {
  const char* what = failure == Failure::open   ? "open"
                     : failure == Failure::read ? "read"
                                                : "write";
  print(err, "Dot_Mend - File %s fail: %s\n", what, text);
}

}  // namespace app::messages
