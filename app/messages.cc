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

}  // namespace

void usage(textio::OutputStream& out) {
  print(out, "\nError - Syntax error in entry");
  print(out, "\n      - Dot_Mend file_to_fix output_file [-debug]");
}

void banner(textio::OutputStream& out, bool debug_enabled, const char* input,
            const char* output) {
  print(out, "\nDot_Mend Version %s", kVersion);
  if (debug_enabled) print(out, "\n  Debug Enabled");
  print(out, "\n  Input file:  '%s'", input);
  print(out, "\n  Output file: '%s'", output);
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
  print(out, "\n  Parts Found:     %lld", wide(counters.parts_found));
  print(out, "\n  Lines Processed: %lld", wide(counters.lines_processed));
  print(out, "\n  Lines Fixed:     %lld", wide(counters.lines_fixed));
  print(out, "\n");
}

void report(textio::OutputStream& err, Failure failure, const char* text) {
  const char* what = failure == Failure::open   ? "open"
                     : failure == Failure::read ? "read"
                                                : "write";
  print(err, "Dot_Mend - File %s fail: %s\n", what, text);
}

}  // namespace app::messages
