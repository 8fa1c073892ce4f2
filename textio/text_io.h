// The text streams of one process: the console streams, the file streams
// that are open, and the error number of the last failure.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "textio/error_number.h"
#include "textio/file_name.h"
#include "textio/host.h"
#include "textio/spool_file.h"
#include "textio/text_input.h"
#include "textio/text_output.h"

namespace textio {

class TextIo {
 public:
  // Opens the null device onto closed standard handles, then sets up
  // standard output (line buffering on a character device, full otherwise)
  // and standard error (line buffering always). A temporary file keeps up
  // to `spool_room` bytes in memory (SpoolFile).
  explicit TextIo(Host& host, std::size_t spool_room = SpoolFile::kBufferSize);
  TextIo(const TextIo&) = delete;
  TextIo& operator=(const TextIo&) = delete;

  // Opens an existing file for text reading ("r"); nullptr on failure, with
  // the cause in error().
  InputStream* open_for_reading(const char* name);
  // Opens a file for text writing ("w"), created when missing and emptied
  // when it is a regular file. A file that a stream of this program has open,
  // or that standard output or standard error writes into, is refused, and
  // left as it was.
  OutputStream* open_for_writing(const char* name);
  // Opens a new temporary file without a name (Host::open_temporary());
  // nullptr when the system gives none or there is no memory for its
  // stream. Nothing is recorded: the run goes on without it.
  SpoolFile* open_temporary();
  // 0, or -1 with the stream kept for the exit clean-up.
  int close(Stream& stream);

  OutputStream& out() { return out_; }
  OutputStream& err() { return err_; }
  const ErrorNumber& error() const { return error_; }

  // The clean-up of a normal end: flush standard output, then standard
  // error, then close the file streams still open, newest first, stopping at
  // the first close that fails.
  void finish();

 private:
  int open_handle(const char* name, OpenFor access, HandleInfo& info);
  bool name_usable(std::string_view name);
  bool shared(const HandleInfo& info, OpenFor access) const;
  int refuse_shared(const HandleInfo& info, OpenFor access);
  int refuse_held(const char* name, OpenFor access);
  int refuse(int handle, Cause cause, int code = 0);
  // Streams live in memory from allocate_aligned(), whose failure is a null
  // pointer: operator new would report it with an exception, which needs
  // memory of its own.
  struct FreeStream {
    void operator()(Stream* stream) const;
  };
  template <typename S>
  using Owned = std::unique_ptr<S, FreeStream>;
  template <typename S, typename... Args>
  Owned<S> make_stream(Args... args);
  template <typename S>
  S* keep(Owned<S> stream);

  // The run opens its input and its output by name, no more, and then,
  // with -verify where one of them is no regular file, a temporary file.
  static constexpr std::size_t kMaxNamed = 2;
  static constexpr std::size_t kMaxOpen = 3;
  // The longest current folder that a full name is formed from.
  static constexpr std::size_t kDirectoryMax = 4096;

  Host& host_;
  const std::size_t spool_room_;
  // Before the console streams: they must find their handles open.
  const int standard_handles_;
  const HandleInfo in_;  // standard input, which is never read
  ErrorNumber error_;
  OutputStream out_;
  OutputStream err_;
  std::array<Owned<Stream>, kMaxOpen> open_;  // oldest first
  std::size_t open_count_ = 0;
  // The buffer of the name check, here rather than on the stack, which the
  // process may have little of: a TextIo lives in static storage.
  char directory_[kDirectoryMax];
  char full_[kDirectoryMax + kNameLimit + 2];
};

}  // namespace textio
