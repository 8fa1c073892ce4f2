// The cut of an undecided block when SIGINT, SIGTERM or SIGHUP ends the
// run: only async-signal-safe calls, on values that are lock-free atomics.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "textio/posix_host.h"

namespace textio {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> armed_handle{-1};
std::atomic<std::uint64_t> armed_length{0};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// Cuts the armed file, then ends the process as the signal does by
// default, so that a shell sees 128 + n.
extern "C" void cut_and_end(int signal_number) {
  const int handle = armed_handle.load();
  if (handle >= 0) {
    const std::uint64_t length = armed_length.load();
    struct stat status {};
    if (::fstat(handle, &status) == 0 &&
        static_cast<std::uint64_t>(status.st_size) > length) {
      (void)::ftruncate(handle, static_cast<off_t>(length));
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// An interrupt that the process was started ignoring (nohup, a job in the
// background of a script) stays ignored.
void take_interrupts() {
  struct sigaction action {};
  action.sa_handler = cut_and_end;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int signal_number : kInterrupts) {
    ::sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : kInterrupts) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0) continue;
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

// The length is stored before the handle, so that a handler that sees the
// handle sees its length.
void PosixHost::cut_on_interrupt(int handle, std::uint64_t length) {
  if (handle < 0) {
    armed_handle.store(-1);
    return;
  }
  static const bool taken = (take_interrupts(), true);
  (void)taken;
  armed_handle.store(-1);
  armed_length.store(length);
  armed_handle.store(handle);
}

}  // namespace textio
