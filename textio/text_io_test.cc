#include "textio/text_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fake_host.h"
#include "stream_probe.h"

namespace textio {
namespace {

using testing_host::Call;
using testing_host::FakeHost;

constexpr std::size_t kLine = 2048;

// The fake's current directory "/home/user" and a '/' take 11 bytes.
const std::string kRelative259(259 - 11, 'r');
const std::string kRelative260(260 - 11, 's');
const std::string kAbsolute259 = "/" + std::string(258, 'a');
const std::string kAbsolute260 = "/" + std::string(259, 'n');

std::string dotted_260() {
  std::string name;
  for (int i = 0; i < 127; ++i) name += "./";
  return name + "in.txt";
}
const std::string kDotted260 = dotted_260();

struct NameCase {
  const char* name;
  std::optional<std::string> file_name;  // nullopt: no name at all
  Cause cause;          // Cause::none: the name passes the checks
  std::string reached;  // then the file that it names
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

constexpr OpenFor kRead = OpenFor::reading;
constexpr OpenFor kWrite = OpenFor::writing;

class NameTest
    : public ::testing::TestWithParam<std::tuple<NameCase, OpenFor>> {};

// A name that passes the checks opens the file it names, and a missing one
// is refused for reading and made for writing.
TEST_P(NameTest, OpensByTheStrippedName) {
  const auto& [c, access] = GetParam();
  FakeHost host;
  // Each file holds its own name, so a read shows which one was reached.
  for (const std::string& name :
       {std::string("in.txt"), kRelative259, kAbsolute259}) {
    host.add_file(name, name);
  }
  const bool reading = access == kRead;
  const bool present = c.cause == Cause::none && host.exists(c.reached);
  const Cause cause = c.cause == Cause::none && reading && !present
                          ? Cause::no_such_file
                          : c.cause;
  TextIo io(host);
  const char* name = c.file_name ? c.file_name->c_str() : nullptr;
  Stream* stream = reading ? static_cast<Stream*>(io.open_for_reading(name))
                           : static_cast<Stream*>(io.open_for_writing(name));

  EXPECT_EQ(io.error().cause, cause);
  // Only a name that passes the checks reaches the system.
  EXPECT_EQ(host.calls(Call::open), c.cause == Cause::none ? 1 : 0);
  if (c.file_name && c.file_name != c.reached) {
    EXPECT_FALSE(host.exists(*c.file_name));
  }
  if (cause != Cause::none) {
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(host.open_handles(), 0);
    return;
  }
  ASSERT_NE(stream, nullptr);
  if (reading) {
    std::string_view piece;
    PieceEnd end{};
    ASSERT_TRUE(
        static_cast<InputStream*>(stream)->next_piece(kLine, piece, end));
    EXPECT_EQ(piece, c.reached);
    EXPECT_EQ(end, PieceEnd::inside_line);
  } else {
    EXPECT_EQ(static_cast<OutputStream*>(stream)->write("new"), 3);
    EXPECT_EQ(io.close(*stream), 0);
    EXPECT_EQ(host.contents(c.reached), "new");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTest,
    ::testing::Combine(
        ::testing::Values(
            NameCase{"NoName", std::nullopt, Cause::no_name, ""},
            NameCase{"Empty", "", Cause::no_name, ""},
            NameCase{"WhiteSpace", " \t\n\v\f\r", Cause::no_name, ""},
            NameCase{"Blanks", "  ", Cause::no_name, ""},
            NameCase{"Name260", std::string(260, 'n'), Cause::name_too_long,
                     ""},
            // 260 characters, although its full name folds to a short one.
            NameCase{"Name260Folding", kDotted260, Cause::name_too_long, ""},
            NameCase{"Absolute260", kAbsolute260, Cause::name_too_long, ""},
            NameCase{"Name600", std::string(600, 'n'), Cause::name_too_long,
                     ""},
            NameCase{"FullName259", kRelative259, Cause::none, kRelative259},
            NameCase{"FullName260", kRelative260, Cause::name_too_long, ""},
            NameCase{"Absolute259", kAbsolute259, Cause::none, kAbsolute259},
            // The limit is measured after the trailing blanks are gone.
            NameCase{"Absolute259WithBlanks", kAbsolute259 + "          ",
                     Cause::none, kAbsolute259},
            NameCase{"TrailingBlanks", "in.txt  \t", Cause::none, "in.txt"},
            NameCase{"TrailingLineEnd", "out.txt \r\n", Cause::none, "out.txt"},
            NameCase{"LeadingBlankKept", " in.txt", Cause::none, " in.txt"},
            NameCase{"Missing", "missing.txt", Cause::none, "missing.txt"}),
        ::testing::Values(kRead, kWrite)),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == kRead ? "_Read" : "_Write");
    });

struct ShareCase {
  const char* name;
  OpenFor first;  // always of "in.txt"
  const char* second_name;
  OpenFor second;
  bool conflict;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class SharingTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(SharingTest, WriterOfAnOpenFileIsRefused) {
  const ShareCase& c = GetParam();
  FakeHost host;
  host.add_file("in.txt", "data\r\n");
  host.link("in.txt", "alias.txt");
  host.add_file("other.txt", "other\r\n");
  TextIo io(host);
  if (c.first == kRead) {
    ASSERT_NE(io.open_for_reading("in.txt"), nullptr);
  } else {
    OutputStream* out = io.open_for_writing("in.txt");
    ASSERT_NE(out, nullptr);
    out->write("kept\n");
    out->flush();
  }
  const std::string before = host.contents("in.txt");
  const int closes = host.calls(Call::close);

  Stream* second =
      c.second == kRead
          ? static_cast<Stream*>(io.open_for_reading(c.second_name))
          : static_cast<Stream*>(io.open_for_writing(c.second_name));
  EXPECT_EQ(host.contents("in.txt"), before);
  if (c.conflict) {
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(io.error().cause, Cause::sharing_conflict);
    // The new handle was closed again.
    EXPECT_EQ(host.calls(Call::close), closes + 1);
    EXPECT_EQ(host.open_handles(), 1);
  } else {
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(io.error().cause, Cause::none);
    EXPECT_EQ(host.open_handles(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharingTest,
    ::testing::Values(
        ShareCase{"ReadThenWriteSameName", kRead, "in.txt", kWrite, true},
        ShareCase{"ReadThenWriteLink", kRead, "alias.txt", kWrite, true},
        ShareCase{"WriteThenWriteSameName", kWrite, "in.txt", kWrite, true},
        ShareCase{"WriteThenWriteLink", kWrite, "alias.txt", kWrite, true},
        ShareCase{"WriteThenReadLink", kWrite, "alias.txt", kRead, true},
        ShareCase{"ReadThenReadLink", kRead, "alias.txt", kRead, false},
        ShareCase{"ReadThenWriteOther", kRead, "other.txt", kWrite, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A console handle's pipe or socket is neither an input nor an output of
// the run, but for standard input as the input; a console's regular file is
// never one, but for standard input's; a terminal is never compared.
TEST(TextIoOpen, ConsoleHandlesThatAreNoFilesOfTheRun) {
  const struct {
    const char* name;
    int handle;
    HandleKind kind;
    OpenFor access;
    bool conflict;
  } cases[] = {
      {"standard input's pipe as the input", 0, HandleKind::pipe, kRead, false},
      {"standard input's pipe as the output", 0, HandleKind::pipe, kWrite,
       true},
      {"standard input's socket as the output", 0, HandleKind::socket, kWrite,
       true},
      {"standard input's file as the output", 0, HandleKind::regular, kWrite,
       false},
      {"standard output's pipe as the input", 1, HandleKind::pipe, kRead, true},
      {"standard output's pipe as the output", 1, HandleKind::pipe, kWrite,
       true},
      {"standard output's file as the input", 1, HandleKind::regular, kRead,
       true},
      {"standard error's socket as the input", 2, HandleKind::socket, kRead,
       true},
      {"standard error's terminal as the input", 2, HandleKind::char_device,
       kRead, false},
      {"standard output's terminal as the output", 1, HandleKind::char_device,
       kWrite, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandleKind kinds[3] = {HandleKind::pipe, HandleKind::pipe,
                           HandleKind::pipe};
    kinds[c.handle] = c.kind;
    FakeHost host(kinds[1], kinds[2], kinds[0]);
    host.link_console(c.handle, "/dev/console_handle");
    TextIo io(host);
    Stream* stream =
        c.access == kRead
            ? static_cast<Stream*>(io.open_for_reading("/dev/console_handle"))
            : static_cast<Stream*>(io.open_for_writing("/dev/console_handle"));
    EXPECT_EQ(stream == nullptr, c.conflict);
    EXPECT_EQ(io.error().cause,
              c.conflict ? Cause::sharing_conflict : Cause::none);
  }
}

struct RefusalCase {
  const char* name;
  HandleKind kind;
  bool read_only;
  OpenFor access;
  int code;
};

TEST(TextIoOpen, RefusedFileStaysUnchanged) {
  const RefusalCase cases[] = {
      {"DirectoryRead", HandleKind::directory, false, kRead, EISDIR},
      {"DirectoryWrite", HandleKind::directory, false, kWrite, EISDIR},
      {"ReadOnlyWrite", HandleKind::regular, true, kWrite, EACCES},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.add_file("f", "keep", c.kind).read_only = c.read_only;
    TextIo io(host);
    Stream* stream = c.access == kRead
                         ? static_cast<Stream*>(io.open_for_reading("f"))
                         : static_cast<Stream*>(io.open_for_writing("f"));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(io.error().cause, Cause::system_call);
    EXPECT_EQ(io.error().code, c.code);
    EXPECT_EQ(host.contents("f"), "keep");
    EXPECT_EQ(host.open_handles(), 0);
  }
}

TEST(TextIoOpen, WritingEmptiesOnlyRegularFiles) {
  struct KindCase {
    HandleKind kind;
    Buffering buffering;
    std::string left;
  };
  const KindCase cases[] = {
      {HandleKind::regular, Buffering::full, ""},
      {HandleKind::char_device, Buffering::line, "prior"},
      {HandleKind::pipe, Buffering::full, "prior"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    FakeHost host;
    host.add_file("f", "prior", c.kind);
    TextIo io(host);
    OutputStream* out = io.open_for_writing("f");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host.contents("f"), c.left);
    EXPECT_EQ(stream_probe::buffering_of(*out, host), c.buffering);
  }
}

struct ConsoleCase {
  const char* name;
  HandleKind stdout_kind;
  HandleKind stderr_kind;
  bool stdout_query_fails;
  Buffering out;
};

TEST(TextIoConsole, BufferingFollowsHandleKind) {
  const ConsoleCase cases[] = {
      {"BothConsole", HandleKind::char_device, HandleKind::char_device, false,
       Buffering::line},
      {"OutToFile", HandleKind::regular, HandleKind::char_device, false,
       Buffering::full},
      {"OutToPipe", HandleKind::pipe, HandleKind::regular, false,
       Buffering::full},
      {"KindUnknown", HandleKind::char_device, HandleKind::pipe, true,
       Buffering::full},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(c.stdout_kind, c.stderr_kind);
    // Standard input is asked about first, standard output second.
    if (c.stdout_query_fails) host.fail(Call::query, 2);
    TextIo io(host);
    // What a line-buffered stream has written by the time write returns.
    EXPECT_EQ(io.out().write("a\nb"), 3);
    EXPECT_EQ(io.err().write("c\nd"), 3);
    EXPECT_EQ(host.standard_output(), c.out == Buffering::line ? "a\r\n" : "");
    EXPECT_EQ(host.standard_error(), "c\r\n");
  }
}

TEST(TextIoFinish, FlushesConsoleThenClosesNewestFirst) {
  // close_fails: which system close fails (0: none); the files created in
  // order 1, 2 and what each holds afterwards.
  struct FinishCase {
    int close_fails;
    std::vector<std::string> contents;
    int left_open;
  };
  const FinishCase cases[] = {
      {0, {"1", "2"}, 0},
      {1, {"", "2"}, 1},  // the fake releases a handle whose close fails
      {2, {"1", "2"}, 0},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.close_fails);
    FakeHost host;
    if (c.close_fails != 0) host.fail(Call::close, c.close_fails);
    TextIo io(host);
    const std::string names[] = {"f1", "f2"};
    for (int i = 0; i < 2; ++i) {
      OutputStream* out = io.open_for_writing(names[i].c_str());
      ASSERT_NE(out, nullptr);
      out->write(std::to_string(i + 1));
    }
    io.out().write("o");
    io.err().write("e");
    EXPECT_TRUE(host.write_log.empty());

    io.finish();
    EXPECT_EQ(host.standard_output(), "o");
    EXPECT_EQ(host.standard_error(), "e");
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(host.contents(names[i]), c.contents[i]);
    }
    EXPECT_EQ(host.open_handles(), c.left_open);
    // Handles 1 and 2 first, then the files from newest (4) to oldest (3).
    std::vector<int> order;
    for (const auto& [handle, size] : host.write_log) order.push_back(handle);
    const std::vector<int> all = {1, 2, 4, 3};
    const int files_written = c.close_fails == 0 ? 2 : c.close_fails;
    EXPECT_EQ(order,
              std::vector<int>(all.begin(), all.begin() + 2 + files_written));
  }
}

// A stream whose close failed has no handle left: the exit clean-up closes
// nothing for it, as the number may by then be another file's.
TEST(TextIoFinish, NeverClosesAHandleTwice) {
  for (const OpenFor access : {OpenFor::reading, OpenFor::writing}) {
    SCOPED_TRACE(static_cast<int>(access));
    FakeHost host;
    host.add_file("f", "text\r\n");
    host.fail(Call::close, 1);
    TextIo io(host);
    Stream* stream = access == OpenFor::reading
                         ? static_cast<Stream*>(io.open_for_reading("f"))
                         : static_cast<Stream*>(io.open_for_writing("f"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(io.close(*stream), -1);
    EXPECT_EQ(io.error().cause, Cause::system_call);
    EXPECT_FALSE(stream->holds_handle());
    io.finish();  // the fake host ends the program at a second close
    EXPECT_EQ(host.calls(Call::close), 1);
    EXPECT_EQ(host.open_handles(), 0);
  }
}

// The run opens two files; a third is refused before the system is asked.
TEST(TextIoOpen, HoldsTwoFileStreams) {
  FakeHost host;
  host.add_file("a", "");
  TextIo io(host);
  ASSERT_NE(io.open_for_reading("a"), nullptr);
  ASSERT_NE(io.open_for_writing("b"), nullptr);
  EXPECT_EQ(io.open_for_writing("c"), nullptr);
  EXPECT_EQ(io.error().cause, Cause::system_call);
  EXPECT_EQ(io.error().code, EMFILE);
  EXPECT_FALSE(host.exists("c"));
  EXPECT_EQ(host.calls(Call::open), 2);
  // A temporary file beside them, one.
  EXPECT_NE(io.open_temporary(), nullptr);
  EXPECT_EQ(io.open_temporary(), nullptr);
  EXPECT_EQ(host.calls(Call::open_temporary), 1);
}

// A temporary file keeps a stretch in memory up to its room, and only
// what goes past it reaches the file: by default 4,002 lines of 131
// bytes, more than a part of 3,000 lines, with 64 KiB of room 500. What is
// kept reads back whole and in order either way.
TEST(TextIoOpen, TemporaryFileKeepsUpToItsRoomInMemory) {
  const std::string line = std::string(130, 'y') + "\n";
  struct Case {
    std::size_t room;
    int lines;  // that fit in the room
  };
  for (const Case c : {Case{SpoolFile::kBufferSize, 4002}, Case{65536, 500}}) {
    SCOPED_TRACE(c.room);
    FakeHost host;
    TextIo io(host, c.room);
    SpoolFile* spool = io.open_temporary();
    ASSERT_NE(spool, nullptr);
    std::string kept;
    for (int i = 0; i < c.lines; ++i) {
      ASSERT_TRUE(spool->append(line));
      kept += line;
    }
    EXPECT_EQ(host.calls(Call::write), 0);
    ASSERT_TRUE(spool->append(line));
    kept += line;
    EXPECT_GT(host.calls(Call::write), 0);
    std::string back;
    std::string_view chunk;
    do {
      ASSERT_TRUE(spool->read_back(chunk));
      back += chunk;
    } while (!chunk.empty());
    EXPECT_TRUE(back == kept) << back.size() << " of " << kept.size();
  }
}

// An absolute name needs no current folder: it opens from a folder that
// is gone, where a relative name fails with the system's error.
TEST(TextIoOpen, AbsoluteNameNeedsNoCurrentFolder) {
  for (const OpenFor access : {kRead, kWrite}) {
    FakeHost host;
    host.add_file(kAbsolute259, "");
    host.add_file("in.txt", "");
    host.fail(Call::current_directory, 1, ENOENT);
    host.fail(Call::current_directory, 2, ENOENT);
    TextIo io(host);
    const auto open = [&](const std::string& name) {
      return access == kRead
                 ? static_cast<Stream*>(io.open_for_reading(name.c_str()))
                 : static_cast<Stream*>(io.open_for_writing(name.c_str()));
    };
    EXPECT_NE(open(kAbsolute259), nullptr);
    EXPECT_EQ(host.calls(Call::current_directory), 0);
    EXPECT_EQ(open("in.txt"), nullptr);
    EXPECT_EQ(io.error().cause, Cause::system_call);
    EXPECT_EQ(io.error().code, ENOENT);
  }
}

// A current folder longer than the room for it makes every relative full
// name too long, which is what the report must say.
TEST(TextIoOpen, CurrentFolderTooLongForTheRoomIsANameTooLong) {
  for (const OpenFor access : {kRead, kWrite}) {
    FakeHost host;
    host.directory = std::string(5001, 'd');
    host.directory[0] = '/';
    host.add_file("in.txt", "");
    TextIo io(host);
    Stream* stream = access == kRead
                         ? static_cast<Stream*>(io.open_for_reading("in.txt"))
                         : static_cast<Stream*>(io.open_for_writing("in.txt"));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(io.error().cause, Cause::name_too_long);
    EXPECT_STREQ(error_text(io.error()), "File name too long");
    EXPECT_EQ(host.calls(Call::open), 0);
  }
}

// Without its standard handles a later open could become the console, so
// every open is refused.
TEST(TextIoOpen, RefusedWhenStandardHandlesCannotBeOpened) {
  FakeHost host;
  host.add_file("a", "");
  host.fail(Call::standard_handles, 1, ENOENT);
  TextIo io(host);
  EXPECT_EQ(io.open_for_reading("a"), nullptr);
  EXPECT_EQ(io.open_for_writing("b"), nullptr);
  EXPECT_EQ(io.error().cause, Cause::system_call);
  EXPECT_EQ(io.error().code, ENOENT);
  EXPECT_FALSE(host.exists("b"));
  EXPECT_EQ(host.calls(Call::open), 0);
}

}  // namespace

}  // namespace textio
