// The console's interrupts while a run may still write over a block:
// Ctrl-C, Ctrl-Break and the console's close truncate the armed output, then
// end the process with STATUS_CONTROL_C_EXIT.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "textio/win32/win32_host.h"

namespace textio {
namespace {

// What the console's handler truncates, written by the main thread only. The
// handler reads it while that thread is suspended: `active` picks the entry
// that was complete before it was chosen, so no half-written one is read.
struct Armed {
  HANDLE file = nullptr;
  std::uint64_t length = 0;
};
Armed armed[2];
std::atomic<int> active{-1};
HANDLE main_thread = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  return Win32Host::console_event(event);
}

// A file that is longer than `length` is truncated there.
void cut_longer(const Armed& entry) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(entry.file, &size) == 0 ||
      static_cast<std::uint64_t>(size.QuadPart) <= entry.length) {
    return;
  }
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(entry.length);
  if (SetFilePointerEx(entry.file, to, nullptr, FILE_BEGIN) != 0) {
    SetEndOfFile(entry.file);
  }
}

}  // namespace

// The first call keeps a real handle to the calling thread, the one that
// writes the output, and installs the handler. When Ctrl-C is ignored for
// the process, the system does not call the handler for it.
void Win32Host::truncate_on_interrupt(int handle, std::uint64_t length) {
  if (main_thread == nullptr) {
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(),
                        GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
      return;
    }
    main_thread = thread;
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }
  HANDLE file = system_handle(handle);
  if (file == nullptr) {
    active.store(-1, std::memory_order_release);
    return;
  }
  const int next = active.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  armed[next] = Armed{file, length};
  active.store(next, std::memory_order_release);
}

// The main thread is stopped before the file is truncated, so that no write of
// its own lands beyond the truncation; it never runs again. The process then
// ends here, as Windows' default handler would end it: wine's default handler
// exits with status 0, which would claim a complete result.
int Win32Host::console_event(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (main_thread != nullptr &&
      SuspendThread(main_thread) != static_cast<DWORD>(-1)) {
    // SuspendThread only asks; GetThreadContext waits until it has stopped.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(main_thread, &context);
  }
  const int at = active.load(std::memory_order_acquire);
  if (at >= 0) cut_longer(armed[at]);
  static_assert(kInterruptedStatus == STATUS_CONTROL_C_EXIT);
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return FALSE;
}

}  // namespace textio
