#include "textio/text_io.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "textio/aligned_memory.h"
#include "textio/file_name.h"
#include "textio/same_file.h"

namespace textio {
namespace {

OutputStream console_stream(Host& host, ErrorNumber& error, int handle,
                            Buffering buffering_elsewhere) {
  HandleInfo info;
  if (host.query(handle, info) < 0) info.kind = HandleKind::other;
  const Buffering buffering = info.kind == HandleKind::char_device
                                  ? Buffering::line
                                  : buffering_elsewhere;
  return OutputStream(host, error, handle, info, buffering);
}

// What the console holds that the run's files must not be. Standard output
// and standard error write: a regular file of theirs is neither an input
// nor an output, and a pipe or socket of theirs is no input (the run would
// read its own console) and no output (its reader would get the console's
// lines inside the repair). Standard input reads: its pipe or socket is no
// output, which nobody would read. A terminal may well be read and written
// at once.
bool console_holds(const HandleInfo& console, int handle,
                   const HandleInfo& info, OpenFor access) {
  const bool stream_like =
      console.kind == HandleKind::pipe || console.kind == HandleKind::socket;
  const bool compared =
      handle == 0 ? stream_like && access == OpenFor::writing
                  : stream_like || console.kind == HandleKind::regular;
  return compared && same_file(console, info);
}

HandleInfo standard_input(Host& host) {
  HandleInfo info;
  if (host.query(0, info) < 0) info.kind = HandleKind::other;
  return info;
}

}  // namespace

TextIo::TextIo(Host& host, std::size_t spool_room)
    : host_(host),
      spool_room_(spool_room),
      standard_handles_(host.open_standard_handles()),
      in_(standard_input(host)),
      out_(console_stream(host, error_, 1, Buffering::full)),
      err_(console_stream(host, error_, 2, Buffering::line)) {}

InputStream* TextIo::open_for_reading(const char* name) {
  HandleInfo info;
  const int handle = open_handle(name, OpenFor::reading, info);
  if (handle < 0) return nullptr;
  auto stream = make_stream<InputStream>(handle, info);
  if (stream == nullptr) {
    refuse(handle, Cause::no_memory);
    return nullptr;
  }
  return keep(std::move(stream));
}

OutputStream* TextIo::open_for_writing(const char* name) {
  HandleInfo info;
  const int handle = open_handle(name, OpenFor::writing, info);
  if (handle < 0) return nullptr;
  const Buffering buffering =
      info.kind == HandleKind::char_device ? Buffering::line : Buffering::full;
  // Devices and pipes are written as they are; only a regular file is
  // truncated, once its stream has its memory.
  auto stream = make_stream<OutputStream>(handle, info, buffering);
  if (stream == nullptr) {
    refuse(handle, Cause::no_memory);
    return nullptr;
  }
  if (info.kind == HandleKind::regular) {
    const int result = host_.empty(handle);
    if (result < 0) {
      refuse(handle, Cause::system_call, -result);
      return nullptr;
    }
  }
  return keep(std::move(stream));
}

SpoolFile* TextIo::open_temporary() {
  if (open_count_ == kMaxOpen) return nullptr;
  const int handle = host_.open_temporary();
  if (handle < 0) return nullptr;
  HandleInfo info;
  info.kind = HandleKind::regular;
  auto stream = make_stream<SpoolFile>(handle, info, spool_room_);
  if (stream == nullptr) {
    host_.close(handle);
    return nullptr;
  }
  return keep(std::move(stream));
}

// Gives nullptr when there is no memory for the stream.
template <typename S, typename... Args>
TextIo::Owned<S> TextIo::make_stream(Args... args) {
  static_assert(sizeof(S) % alignof(S) == 0);
  void* memory = allocate_aligned(alignof(S), sizeof(S));
  if (memory == nullptr) return nullptr;
  return Owned<S>(new (memory) S(host_, error_, args...));
}

// Registers the stream in the slot that open_handle() has made.
template <typename S>
S* TextIo::keep(Owned<S> stream) {
  S* kept = stream.get();
  open_[open_count_++] = std::move(stream);
  return kept;
}

void TextIo::FreeStream::operator()(Stream* stream) const {
  stream->~Stream();
  free_aligned(stream);
}

int TextIo::close(Stream& stream) {
  const int result = stream.close();
  if (result != 0) return result;
  for (std::size_t i = 0; i < open_count_; ++i) {
    if (open_[i].get() != &stream) continue;
    for (; i + 1 < open_count_; ++i) open_[i] = std::move(open_[i + 1]);
    open_[--open_count_].reset();
    break;
  }
  return 0;
}

// A stream whose close failed holds no handle any more: there is nothing
// left to close for it.
void TextIo::finish() {
  out_.flush();
  err_.flush();
  for (std::size_t i = open_count_; i > 0; --i) {
    Stream& stream = *open_[i - 1];
    if (stream.holds_handle() && close(stream) != 0) break;
  }
}

// Everything an open by name shares: the name rules, the system's open, the
// kind of handle and the sharing rule. Gives the handle, or -1.
int TextIo::open_handle(const char* name, OpenFor access, HandleInfo& info) {
  if (name == nullptr) {
    error_.set(Cause::no_name);
    return -1;
  }
  // Without its standard handles, an opened file could become the console.
  if (standard_handles_ < 0) {
    error_.set(Cause::system_call, -standard_handles_);
    return -1;
  }
  if (open_count_ >= kMaxNamed) {
    error_.set(Cause::system_call, EMFILE);
    return -1;
  }
  const std::string_view stripped = strip_trailing_space(name);
  if (!name_usable(stripped)) return -1;
  char copy[kNameLimit];
  std::memcpy(copy, stripped.data(), stripped.size());
  copy[stripped.size()] = '\0';

  const int handle = host_.open(copy, access);
  if (handle == -kSharingViolation) return refuse_held(copy, access);
  if (handle < 0) {
    const bool missing = handle == -ENOENT && access == OpenFor::reading;
    const Cause cause = missing ? Cause::no_such_file : Cause::system_call;
    error_.set(cause, -handle);
    return -1;
  }
  const int queried = host_.query(handle, info);
  if (queried < 0) return refuse(handle, Cause::system_call, -queried);
  if (info.kind == HandleKind::directory) {
    return refuse(handle, Cause::system_call, EISDIR);
  }
  if (shared(info, access)) {
    host_.close(handle);
    return refuse_shared(info, access);
  }
  return handle;
}

// The report must not land in a file that is never to change.
int TextIo::refuse_shared(const HandleInfo& info, OpenFor access) {
  if (access == OpenFor::reading && info.kind == HandleKind::regular &&
      console_holds(err_.info(), 2, info, access)) {
    err_.silence();
  }
  error_.set(Cause::sharing_conflict);
  return -1;
}

// A share mode refused the open: the file is held by a stream or a console
// handle of this program (as "2>>in.txt" holds it for writing), or by
// another program. Which one is found without opening it for either.
int TextIo::refuse_held(const char* name, OpenFor access) {
  HandleInfo info;
  if (host_.query_name(name, info) == 0 && shared(info, access)) {
    return refuse_shared(info, access);
  }
  error_.set(Cause::held_elsewhere);
  return -1;
}

// The name and its full name must both stay below the 260-byte limit.
bool TextIo::name_usable(std::string_view name) {
  if (name.empty()) {
    error_.set(Cause::no_name);
    return false;
  }
  if (name.size() >= kNameLimit) {
    error_.set(Cause::name_too_long);
    return false;
  }
  const std::ptrdiff_t system_length = host_.full_name_length(name);
  if (system_length != -ENOSYS) {
    if (system_length < 0) {
      error_.set(Cause::system_call, static_cast<int>(-system_length));
      return false;
    }
    if (static_cast<std::size_t>(system_length) + 1 > kNameLimit) {
      error_.set(Cause::name_too_long);
      return false;
    }
    return true;
  }
  char* const directory = directory_;
  directory[0] = '\0';
  if (name.front() != '/') {
    const int result = host_.current_directory(directory, sizeof directory_);
    if (result < 0) {
      error_.set(result == -ERANGE ? Cause::name_too_long : Cause::system_call,
                 -result);
      return false;
    }
  }
  const std::size_t length = full_name(name, directory, full_, sizeof full_);
  if (length == 0 || length + 1 > kNameLimit) {
    error_.set(Cause::name_too_long);
    return false;
  }
  return true;
}

// Within the program a file is open for writing at most once, and never
// while it is open for reading. Standard output and standard error write
// too: a file that they write into is neither an input nor an output.
bool TextIo::shared(const HandleInfo& info, OpenFor access) const {
  if (console_holds(in_, 0, info, access) ||
      console_holds(out_.info(), 1, info, access) ||
      console_holds(err_.info(), 2, info, access)) {
    return true;
  }
  for (std::size_t i = 0; i < open_count_; ++i) {
    const Stream& stream = *open_[i];
    if (same_file(stream.info(), info) &&
        (access == OpenFor::writing || stream.access() == OpenFor::writing)) {
      return true;
    }
  }
  return false;
}

int TextIo::refuse(int handle, Cause cause, int code) {
  host_.close(handle);
  error_.set(cause, code);
  return -1;
}

}  // namespace textio
