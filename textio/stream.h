// What input and output streams share: a system handle, what the system
// says it is, and the error indicator that no success clears.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "textio/error_number.h"
#include "textio/host.h"

namespace textio {

// Whether a failed close is recorded in the error number, or only a fault
// that came before it is.
enum class Report { failure, earlier_fault };

class Stream {
 public:
  Stream(Host& host, ErrorNumber& error, int handle, HandleInfo info,
         OpenFor access)
      : host_(host),
        error_(error),
        handle_(handle),
        info_(info),
        access_(access) {}
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // 0 when the handle is closed; -1 leaves the stream to the exit clean-up,
  // without its handle, which is closed once whatever the result.
  virtual int close() = 0;

  // False once the handle is closed: the exit clean-up has nothing to close.
  bool holds_handle() const { return handle_ >= 0; }
  const HandleInfo& info() const { return info_; }
  OpenFor access() const { return access_; }
  bool failed() const { return failed_; }

 protected:
  // One system read: the count of bytes, 0 at the end, or -1 with the
  // failure recorded.
  std::ptrdiff_t read_some(char* buffer, std::size_t size) {
    const std::ptrdiff_t got = host_.read(handle_, buffer, size);
    if (got < 0) fail(static_cast<int>(-got));
    return got < 0 ? -1 : got;
  }

  // One system write: the count of bytes taken, or -1 with the failure
  // recorded. A write that takes nothing without an error has failed too.
  std::ptrdiff_t write_some(const char* data, std::size_t size) {
    const std::ptrdiff_t put = host_.write(handle_, data, size);
    if (put <= 0) fail(put < 0 ? static_cast<int>(-put) : EIO);
    return put <= 0 ? -1 : put;
  }

  // Moves the file's position, or truncates the file; false with the failure
  // recorded. Only a regular file is ever moved in or truncated.
  bool seek_to(std::uint64_t offset) {
    return succeeded(host_.seek(handle_, offset));
  }
  bool truncate_to(std::uint64_t length) {
    return succeeded(host_.truncate(handle_, length));
  }
  // A truncation whose failure the caller gets by on: nothing is recorded.
  bool try_truncate_to(std::uint64_t length) {
    return host_.truncate(handle_, length) == 0;
  }
  // The same for a move and a write: the write gives the count of bytes
  // taken, or -1 where it took none.
  bool try_seek_to(std::uint64_t offset) {
    return host_.seek(handle_, offset) == 0;
  }
  std::ptrdiff_t try_write_some(const char* data, std::size_t size) {
    const std::ptrdiff_t put = host_.write(handle_, data, size);
    return put <= 0 ? -1 : put;
  }
  void cut_on_interrupt_at(std::uint64_t length) {
    host_.truncate_on_interrupt(handle_, length);
  }
  void keep_on_interrupt_all() { host_.truncate_on_interrupt(-1, 0); }
  // A request whose answer changes nothing that the stream does.
  void grow_pipe(std::size_t size) { host_.grow_pipe(handle_, size); }

  // Linux releases a handle even when its close reports an error, so a
  // close is never tried twice: the number may already be another file's.
  int close_handle(Report report = Report::failure) {
    if (handle_ < 0) return -1;
    const int result = host_.close(handle_);
    handle_ = -1;
    if (result < 0) {
      if (report == Report::failure) {
        fail(-result);
      } else {
        stop();
      }
      return -1;
    }
    return 0;
  }

  // Takes the stream out of use for a failure that the caller found.
  void fail_with(int system_code) { fail(system_code); }

  // Takes the stream out of use without a system failure to record.
  void stop() { failed_ = true; }

 private:
  // A call that gives 0 or -errno: true for 0, else the failure recorded.
  bool succeeded(int result) {
    if (result < 0) fail(-result);
    return result == 0;
  }

  // The one place where a system failure is recorded.
  void fail(int system_code) {
    failed_ = true;
    error_.set(Cause::system_call, system_code);
  }

  Host& host_;
  ErrorNumber& error_;
  int handle_;  // -1 once closed
  const HandleInfo info_;
  const OpenFor access_;
  bool failed_ = false;
};

}  // namespace textio
