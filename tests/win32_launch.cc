/*
 * Runs one child process to its end and returns its exit status and both output streams. The
 * streams go to two files in the working folder, read and deleted after the child has exited. A
 * pipe, if asked for, is served by a second thread, which is joined before the launch returns.
 */
#include "win32_launch.h"

#include <windows.h>

#include <thread>

#include "win32_folder.h"

namespace win32_test {
namespace {

// One argument as CommandLineToArgvW reads it back: in quotes, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote, so one becomes
    // three; before other characters they stay as they are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

HANDLE inheritable(const std::wstring& name, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Serves the pipe until the child has read all of it, then closes it.
void serve(HANDLE pipe, const std::string& data) {
  if (ConnectNamedPipe(pipe, nullptr) ||
      GetLastError() == ERROR_PIPE_CONNECTED) {
    DWORD put = 0;
    WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &put,
              nullptr);
    // Waits until the client has read everything; closing at once would discard bytes still in the
    // pipe.
    FlushFileBuffers(pipe);
  }
  CloseHandle(pipe);
}

}  // namespace

Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const PipeFeed* feed) {
  std::wstring line = quoted(program);
  for (const std::string& arg : args) line += L" " + quoted(wide(arg));

  const std::wstring out_name = folder + L"\\launch.out";
  const std::wstring err_name = folder + L"\\launch.err";
  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable(out_name, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(err_name, GENERIC_WRITE, CREATE_ALWAYS);

  std::thread server;
  if (feed != nullptr) {
    // Created before the child starts, so that the name is there to open, and without inheritable
    // attributes, so that the child does not inherit the server's end.
    HANDLE pipe = CreateNamedPipeW(feed->name.c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                   0, nullptr);
    server = std::thread(serve, pipe, feed->data);
  }

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  Launched result;
  // CreateProcessW may write to the command line, hence the mutable data(). Inheritance is on so
  // that the standard handles reach the child; if the start fails, status stays -1.
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, folder.c_str(), &start, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // These handles do not share delete access, so the files can be deleted below only once they are
  // closed.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (server.joinable()) {
    // A child that never opened the pipe leaves the server waiting: a
    // client of our own lets it go.
    HANDLE client = CreateFileW(feed->name.c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    server.join();
  }
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  DeleteFileW(out_name.c_str());
  DeleteFileW(err_name.c_str());
  return result;
}

}  // namespace win32_test
