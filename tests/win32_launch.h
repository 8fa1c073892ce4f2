// Starts a program the way a Windows parent does: CreateProcessW with
// standard handles that the launcher itself creates, which the child can
// query like any Windows handle. (Handles that a Linux shell hands a
// program under wine fail GetFileInformationByHandle.)
#pragma once

#include <string>
#include <vector>

namespace win32_test {

struct Launched {
  int status = -1;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// A named pipe that the launcher serves to the child: `data` goes in, then
// the pipe is closed.
struct PipeFeed {
  std::wstring name;  // \\.\pipe\...
  std::string data;
};

// Runs `program` in `folder` with `args` (UTF-8); standard input reads the
// null device, standard output and standard error go to files in `folder`.
Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const PipeFeed* feed = nullptr);

}  // namespace win32_test
