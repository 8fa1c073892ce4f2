// What input and output streams share: a system handle, what the system
// says it is, and the error indicator that no success clears.
#pragma once

#include "textio/error_number.h"
#include "textio/host.h"

namespace textio {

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

  // 0 when the handle is closed; -1 leaves the stream (and maybe its handle)
  // to the exit clean-up.
  virtual int close() = 0;

  const HandleInfo& info() const { return info_; }
  OpenFor access() const { return access_; }
  bool failed() const { return failed_; }

 protected:
  // The one place where a system failure is recorded.
  void fail(int system_code) {
    failed_ = true;
    error_.set(Cause::system_call, system_code);
  }

  int close_handle() {
    const int result = host_.close(handle_);
    if (result < 0) {
      fail(-result);
      return -1;
    }
    return 0;
  }

  Host& host_;
  ErrorNumber& error_;
  const int handle_;
  const HandleInfo info_;
  const OpenFor access_;
  bool failed_ = false;
};

}  // namespace textio
