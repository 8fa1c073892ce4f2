// The truncation of an undecided block when a signal ends the run: only
// async-signal-safe calls, on values that are lock-free atomics.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "textio/posix/posix_host.h"

namespace textio {
namespace {

// Every signal whose default action ends the process, but SIGKILL, which
// no process can catch. The faults of the process itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) are among them: the truncation
// needs nothing but the two atomics, and a fault is where a run would otherwise
// leave the first form of a block. The real-time signals follow.
constexpr int kEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

std::atomic<int> armed_handle{-1};
std::atomic<std::uint64_t> armed_length{0};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// The handler runs on a stack of its own: a signal can come where the run
// is deepest under a small stack limit, or because the stack has run out.
// The signal's frame holds the vector registers, which take up to some
// 11 KiB on today's processors.
alignas(64) char handler_stack[64 * 1024];

// Truncates the armed file, then ends the process as the signal does by
// default, so that a shell sees 128 + n, and a core is dumped where the
// signal dumps one.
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

// A stack for the handler, unless the process has one already (the
// sanitizers set one up for their own handlers).
void use_handler_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 ||
      (current.ss_flags & SS_DISABLE) == 0) {
    return;
  }
  stack_t own{};
  own.ss_sp = handler_stack;
  own.ss_size = sizeof handler_stack;
  ::sigaltstack(&own, nullptr);
}

// Takes `signal_number` where it has its default action: a signal that the
// process was started ignoring (nohup, a job in the background of a
// script) stays ignored, as do SIGPIPE and SIGXFSZ, which the tool ignores
// from its start to see a failed write, and so does a handler that another
// part of the process set (the sanitizers').
void take(int signal_number, const struct sigaction& action) {
  struct sigaction before {};
  if (::sigaction(signal_number, nullptr, &before) != 0) return;
  if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) {
    return;
  }
  ::sigaction(signal_number, &action, nullptr);
}

// While the handler runs, every other signal that it handles waits: the
// first one ends the process.
void take_interrupts() {
  use_handler_stack();
  struct sigaction action {};
  action.sa_handler = cut_and_end;
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  ::sigfillset(&action.sa_mask);
  for (const int signal_number : kEnding) take(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    take(signal_number, action);
  }
}

}  // namespace

// The length of another handle is stored before that handle, so that a
// handler that sees the handle sees its length. A new length of the armed
// handle leaves it armed: a handler truncates at the one length or the other,
// as it would just before or after the call.
void PosixHost::truncate_on_interrupt(int handle, std::uint64_t length) {
  if (handle < 0) {
    armed_handle.store(-1);
    return;
  }
  static const bool taken = (take_interrupts(), true);
  (void)taken;
  if (armed_handle.load() != handle) armed_handle.store(-1);
  armed_length.store(length);
  armed_handle.store(handle);
}

}  // namespace textio
