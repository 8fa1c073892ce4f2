// Starts a program the way a Windows parent does: CreateProcessW with
// standard handles that the launcher itself creates, which the child can
// query like any Windows handle. (Handles that a Linux shell hands a
// program under wine fail GetFileInformationByHandle.)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace win32_test {

struct Launched {
  int status = -1;
  std::string out;                // standard output, byte for byte
  std::string err;                // standard error
  std::vector<std::string> sunk;  // what each PipeSink took
};

enum class PipeMode { byte, message };
// How the server ends a pipe: it closes its end, or it flushes and
// disconnects the client (DisconnectNamedPipe), the orderly end.
enum class PipeEnd { close, disconnect };

// A named pipe that the launcher serves to the child: each piece is written
// (an empty one as a write of 0 bytes), and the next waits until the child
// has read it; then the pipe ends.
struct PipeFeed {
  std::wstring name;  // \\.\pipe\...
  std::vector<std::string> pieces;
  PipeMode mode = PipeMode::byte;
  PipeEnd end = PipeEnd::close;
};

// A named pipe that the launcher reads what the child writes from, and
// disconnects once it has `keep` bytes.
struct PipeSink {
  std::wstring name;
  std::size_t keep = static_cast<std::size_t>(-1);
};

// Standard output and standard error: files in the folder, or pipes that
// the launcher reads to their end; standard input the null device or a
// pipe that nobody writes.
enum class Console { files, pipes };
enum class Input { null, pipe };

struct Handles {
  Console console = Console::files;
  Input input = Input::null;
  // When not empty: standard error appends to this file ("2>>name"), and
  // with `both` standard output too (">>name 2>&1").
  std::wstring append_to;
  bool both = false;
  std::vector<PipeFeed> feeds;
  std::vector<PipeSink> sinks;
};

// Runs `program` in `folder` with `args`; standard input reads the null
// device, standard output and standard error go to files in `folder`,
// unless `handles` says otherwise.
Launched launch_wide(const std::wstring& program,
                     const std::vector<std::wstring>& args,
                     const std::wstring& folder, const Handles& handles);
// The same with UTF-8 arguments.
Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const PipeFeed* feed = nullptr);
Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const Handles& handles);

}  // namespace win32_test
