/*
 * Runs a program on Windows with chosen standard handles, serves the named pipes that it opens by
 * name, and returns its status and output. Each launch overload ends in launch_wide, which sets up
 * the handles, starts one thread per pipe, waits for the child and then takes everything down in a
 * fixed order. The threads work on references into the caller's Handles and into the result, so
 * they are all joined before it returns.
 */
#include "win32_launch.h"

#include <windows.h>

#include <memory>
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
    // Backslashes are held back until the next character shows whether they need doubling. One
    // before a quote becomes three, two for itself and one for the quote; the one in a\b stays
    // single.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};

HANDLE inheritable(const std::wstring& name, DWORD access, DWORD creation) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Appends as cmd's ">>" does: write access, the end of the file.
HANDLE appending(const std::wstring& name) {
  HANDLE file = inheritable(name, GENERIC_WRITE, OPEN_ALWAYS);
  SetFilePointer(file, 0, nullptr, FILE_END);
  return file;
}

// Serves the pieces until the child has read all of them, then ends.
void serve(HANDLE pipe, const PipeFeed& feed) {
  // A client may connect between the pipe's creation and this call, which then fails with
  // ERROR_PIPE_CONNECTED although the connection stands.
  if (ConnectNamedPipe(pipe, nullptr) ||
      GetLastError() == ERROR_PIPE_CONNECTED) {
    for (const std::string& piece : feed.pieces) {
      DWORD put = 0;
      WriteFile(pipe, piece.data(), static_cast<DWORD>(piece.size()), &put,
                nullptr);
      // Waits until the client has read the piece. That keeps one read from spanning two pieces,
      // and keeps the disconnect below from discarding unread bytes.
      FlushFileBuffers(pipe);
    }
    if (feed.end == PipeEnd::disconnect) DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
}

// Reads what the child writes, up to `keep` bytes, then disconnects.
void drain(HANDLE pipe, const PipeSink& sink, std::string& got) {
  if (ConnectNamedPipe(pipe, nullptr) ||
      GetLastError() == ERROR_PIPE_CONNECTED) {
    char buffer[4096];
    DWORD n = 0;
    // `keep` is checked before each read, so the bytes of the last read are kept whole; with 0 the
    // pipe is disconnected without a read.
    while (got.size() < sink.keep &&
           ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      got.append(buffer, n);
    }
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
}

// Reads an anonymous pipe to its end.
void read_all(HANDLE pipe, std::string& got) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    got.append(buffer, n);
  }
  CloseHandle(pipe);
}

// A served pipe that the child never opened leaves its server waiting: a
// client of our own lets it go.
void release(const std::wstring& name, DWORD access) {
  HANDLE client =
      CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
}

}  // namespace

Launched launch_wide(const std::wstring& program,
                     const std::vector<std::wstring>& args,
                     const std::wstring& folder, const Handles& handles) {
  std::wstring line = quoted(program);
  for (const std::wstring& arg : args) line += L" " + quoted(arg);

  Launched result;
  const std::wstring out_name = folder + L"\\launch.out";
  const std::wstring err_name = folder + L"\\launch.err";
  HANDLE in = nullptr;
  HANDLE in_writer = nullptr;
  if (handles.input == Input::pipe) {
    CreatePipe(&in, &in_writer, &inherit, 0);
    // The child must not inherit the writing end. The parent holds it open until the child has
    // ended, so a read of standard input finds neither data nor an end.
    SetHandleInformation(in_writer, HANDLE_FLAG_INHERIT, 0);
  } else {
    in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  }
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  std::thread out_reader;
  std::thread err_reader;
  if (handles.console == Console::pipes) {
    HANDLE out_read = nullptr;
    HANDLE err_read = nullptr;
    CreatePipe(&out_read, &out, &inherit, 0);
    CreatePipe(&err_read, &err, &inherit, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    // Read while the child runs, since a full pipe would block its writes and the wait for its end
    // would never finish.
    out_reader = std::thread(read_all, out_read, std::ref(result.out));
    err_reader = std::thread(read_all, err_read, std::ref(result.err));
  } else {
    out = inheritable(out_name, GENERIC_WRITE, CREATE_ALWAYS);
    err = inheritable(err_name, GENERIC_WRITE, CREATE_ALWAYS);
  }
  if (!handles.append_to.empty()) {
    CloseHandle(err);
    err = appending(handles.append_to);
    if (handles.both) {
      CloseHandle(out);
      // Both streams share one handle and so one file position, which makes their writes follow
      // each other instead of overwriting.
      out = err;
    }
  }

  std::vector<std::thread> servers;
  for (const PipeFeed& feed : handles.feeds) {
    const DWORD type = feed.mode == PipeMode::message
                           ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE
                           : PIPE_TYPE_BYTE;
    HANDLE pipe =
        CreateNamedPipeW(feed.name.c_str(), PIPE_ACCESS_OUTBOUND,
                         type | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    servers.emplace_back(serve, pipe, std::cref(feed));
  }
  // Sized once before any thread starts, as a later resize could move the strings that the drain
  // threads refer to.
  result.sunk.resize(handles.sinks.size());
  for (std::size_t i = 0; i < handles.sinks.size(); ++i) {
    HANDLE pipe = CreateNamedPipeW(
        handles.sinks[i].name.c_str(), PIPE_ACCESS_INBOUND,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    servers.emplace_back(drain, pipe, std::cref(handles.sinks[i]),
                         std::ref(result.sunk[i]));
  }

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // Handles are inherited (the TRUE), without which the child could not use the three standard
  // ones. CreateProcessW may write into the command line, hence the mutable data().
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, folder.c_str(), &start, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  if (in_writer != nullptr) CloseHandle(in_writer);
  // The parent's copies of the writing ends have to go before the joins: read_all ends when the
  // last writer is closed. When both streams share a handle, it is closed once.
  if (out != err) CloseHandle(out);
  CloseHandle(err);
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  // Comes after the child's end and before the joins, so that a server still waiting for a client
  // gets one and its thread can finish.
  for (const PipeFeed& feed : handles.feeds) release(feed.name, GENERIC_READ);
  for (const PipeSink& sink : handles.sinks) release(sink.name, GENERIC_WRITE);
  for (std::thread& server : servers) server.join();
  if (handles.console == Console::files) {
    if (!handles.both) result.out = read_file(out_name);
    // Output sent to `append_to` is left in that file for the caller and does not appear in the
    // result.
    if (handles.append_to.empty()) result.err = read_file(err_name);
    DeleteFileW(out_name.c_str());
    DeleteFileW(err_name.c_str());
  }
  return result;
}

Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const Handles& handles) {
  std::vector<std::wstring> wide_args;
  for (const std::string& arg : args) wide_args.push_back(wide(arg));
  return launch_wide(program, wide_args, folder, handles);
}

Launched launch(const std::wstring& program,
                const std::vector<std::string>& args,
                const std::wstring& folder, const PipeFeed* feed) {
  Handles handles;
  // The feed is copied into `handles`, which outlives the server threads because launch_wide joins
  // them; a null feed means no named pipe.
  if (feed != nullptr) handles.feeds.push_back(*feed);
  return launch(program, args, folder, handles);
}

}  // namespace win32_test
