/*
 * Checks the console messages byte for byte against what the C library's printf family makes of
 * the same values. A test sends one or more messages through a line-buffered stream on a fake
 * file, then compares all that the file holds with the joined results of formatted(). That helper
 * cuts at 1023 bytes and turns LF into CR LF, so it imitates both the message's room and the
 * stream. Messages are formatted in separate calls because each has that room to itself.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_host.h"

namespace {

using testing_host::FakeHost;

// A console stream on a fake file, as the run's own is: written line by
// line, each LF a CR LF.
struct Console {
  // The file must exist and be open before the query, and the query must fill `info` before the
  // stream is built from it.
  Console() {
    host.add_file("console", "");
    const int handle = host.open("console", textio::OpenFor::writing);
    textio::HandleInfo info;
    host.query(handle, info);
    stream.emplace(host, error, handle, info, textio::Buffering::line);
  }
  std::string text() {
    // Without the flush, text after the last line feed could still sit in the stream's buffer, as
    // most messages begin with their line feed and do not end with one.
    stream->flush();
    return host.contents("console");
  }

  FakeHost host;
  textio::ErrorNumber error;
  // Optional because its arguments exist only once the constructor has opened the file. Declared
  // last, it is destroyed first, while the host and the error number still live.
  std::optional<textio::OutputStream> stream;
};

// What the C library's formatter makes of a message, with its line ends as
// the console writes them: each message must stay that, byte for byte.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format,
                                                            ...) {
  // Holds 1023 bytes and the closing zero, the same room that a message has.
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length that the whole text would have had, so a result of 1118 must be
  // cut to the 1023 bytes really stored.
  const std::string lines(
      text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
  std::string console;
  for (const char c : lines) {
    // Done after the cut: the limit counts a line feed as one byte, though two reach the file.
    console += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return console;
}

// Around the field of five: 7 is padded, 12345 and -1234 fill it, 123456 overflows it. The minimum
// has no positive counterpart in 64 signed bits.
constexpr std::int64_t kCounts[] = {0,
                                    7,
                                    -7,
                                    12345,
                                    123456,
                                    -1234,
                                    std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min()};

TEST(Messages, CountsAreDecimalAsTheFormatterWritesThem) {
  for (const std::int64_t count : kCounts) {
    SCOPED_TRACE(count);
    const auto wide = static_cast<long long>(count);
    Console console;
    app::messages::part(*console.stream, count);
    app::messages::fixed_line(*console.stream, count, 130);
    app::messages::summary(*console.stream, {count, count + 0, 0}, {count, 1});
    // Only the failed count and the parts found are printed; the 2 verified must not show up.
    app::messages::check_failed(*console.stream, {count, 0, 0}, {2, count});
    EXPECT_EQ(console.text(),
              formatted("\n    Part %lld", wide) +
                  formatted("\n      Line %5lld:  Len: %llu", wide, 130ull) +
                  formatted("\n  Parts Found:     %lld\n  Lines Processed: "
                            "%lld\n  Lines Fixed:     %lld",
                            wide, wide, 0ll) +
                  formatted("\n  Parts Verified:  %lld\n  Parts Failed:    "
                            "%lld\n",
                            wide, 1ll) +
                  formatted("Dot_Mend - Part check fail: %lld of %lld parts\n",
                            static_cast<long long>(count), wide));
  }
}

TEST(Messages, LengthsAndPartNumbersAreUnsigned) {
  // The largest value would print as -1 if it were taken as signed.
  for (const std::uint64_t value :
       {std::uint64_t{0}, std::uint64_t{99999}, std::uint64_t{100000},
        std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(value);
    const auto wide = static_cast<unsigned long long>(value);
    Console console;
    app::messages::fixed_line(*console.stream, 3,
                              static_cast<std::size_t>(value));
    app::BlockLabel label;
    label.part = value;
    // A label with a part but no name gives two spaces before "part": one sets off the label, the
    // other begins the part's own text.
    app::messages::verdict(*console.stream, 1, app::Verdict::verified, label);
    EXPECT_EQ(
        console.text(),
        formatted("\n      Line %5lld:  Len: %llu", 3ll, wide) +
            formatted("\n    Part %lld: %s  part %llu", 1ll, "verified", wide));
  }
}

TEST(Messages, VerdictNamesTheBlock) {
  app::BlockLabel label;
  label.named = true;
  const std::string name(app::BlockLabel::kMostName, 'n');
  name.copy(label.name, name.size());
  label.name_size = name.size();
  Console console;
  app::messages::verdict(*console.stream, 2, app::Verdict::kept_as_read, label);
  // An empty label adds nothing, not even a space after the verdict.
  app::messages::verdict(*console.stream, 3, app::Verdict::not_checked, {});
  EXPECT_EQ(console.text(),
            formatted("\n    Part %lld: %s  '%s'", 2ll, "kept as read",
                      name.c_str()) +
                formatted("\n    Part %lld: %s", 3ll, "not checked"));
}

// A message longer than the room of 1023 bytes keeps its beginning.
TEST(Messages, BannerAndReportKeepTheirFirst1023Bytes) {
  // With 1005 the input line is exactly full: 17 bytes before the name, 1005 and the closing quote
  // make 1023. The report at that size would need 1033, so it loses the end of the name and its
  // line feed.
  for (const std::size_t size : {std::size_t{1}, std::size_t{511},
                                 std::size_t{1005}, std::size_t{1100}}) {
    SCOPED_TRACE(size);
    const std::string name(size, 'a');
    Console console;
    app::messages::banner(*console.stream,
                          {name.c_str(), "out.txt", app::Switch::verify});
    app::messages::report(*console.stream, app::messages::Failure::read,
                          name.c_str());
    EXPECT_EQ(
        console.text(),
        formatted("\nDot_Mend Version %s", "V0.12 10-05-2002") +
            formatted("\n  Verify Enabled") +
            formatted("\n  Input file:  '%s'", name.c_str()) +
            formatted("\n  Output file: '%s'", "out.txt") +
            formatted("Dot_Mend - File %s fail: %s\n", "read", name.c_str()));
  }
}

}  // namespace
