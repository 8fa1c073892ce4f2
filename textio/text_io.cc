#include "textio/text_io.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "textio/file_name.h"

namespace textio {
namespace {

constexpr std::size_t kDirectoryMax = 4096;

OutputStream console_stream(Host& host, ErrorNumber& error, int handle,
                            Buffering buffering_elsewhere) {
  HandleInfo info;
  if (host.query(handle, info) < 0) info.kind = HandleKind::other;
  const Buffering buffering = info.kind == HandleKind::char_device
                                  ? Buffering::line
                                  : buffering_elsewhere;
  return OutputStream(host, error, handle, info, buffering);
}

}  // namespace

TextIo::TextIo(Host& host)
    : host_(host),
      out_(console_stream(host, error_, 1, Buffering::full)),
      err_(console_stream(host, error_, 2, Buffering::line)) {
  open_.reserve(4);
}

InputStream* TextIo::open_for_reading(const char* name) {
  HandleInfo info;
  const int handle = open_handle(name, OpenFor::reading, info);
  if (handle < 0) return nullptr;
  auto stream = std::unique_ptr<InputStream>(
      new (std::nothrow) InputStream(host_, error_, handle, info));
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
  auto stream = std::unique_ptr<OutputStream>(
      new (std::nothrow) OutputStream(host_, error_, handle, info, buffering));
  if (stream == nullptr) {
    refuse(handle, Cause::no_memory);
    return nullptr;
  }
  // Devices and pipes are written as they are; only a regular file is cut.
  if (info.kind == HandleKind::regular) {
    const int result = host_.empty(handle);
    if (result < 0) {
      refuse(handle, Cause::system_call, -result);
      return nullptr;
    }
  }
  return keep(std::move(stream));
}

template <typename S>
S* TextIo::keep(std::unique_ptr<S> stream) {
  S* kept = stream.get();
  open_.push_back(std::move(stream));
  return kept;
}

int TextIo::close(Stream& stream) {
  const int result = stream.close();
  if (result != 0) return result;
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == &stream) {
      open_.erase(it);
      break;
    }
  }
  return 0;
}

void TextIo::finish() {
  out_.flush();
  err_.flush();
  while (!open_.empty()) {
    if (close(*open_.back()) != 0) break;
  }
}

// Everything an open by name shares: the name rules, the system's open, the
// kind of handle and the sharing rule. Gives the handle, or -1.
int TextIo::open_handle(const char* name, OpenFor access, HandleInfo& info) {
  if (name == nullptr) {
    error_.set(Cause::no_name);
    return -1;
  }
  const std::string_view stripped = strip_trailing_space(name);
  if (!name_usable(stripped)) return -1;
  char copy[kNameLimit];
  std::memcpy(copy, stripped.data(), stripped.size());
  copy[stripped.size()] = '\0';

  const int handle = host_.open(copy, access);
  if (handle < 0) {
    const bool missing = handle == -ENOENT && access == OpenFor::reading;
    error_.set(missing ? Cause::no_such_file : Cause::system_call, -handle);
    return -1;
  }
  const int queried = host_.query(handle, info);
  if (queried < 0) return refuse(handle, Cause::system_call, -queried);
  if (info.kind == HandleKind::directory) {
    return refuse(handle, Cause::system_call, EISDIR);
  }
  if (shared(info, access)) return refuse(handle, Cause::sharing_conflict);
  return handle;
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
  char directory[kDirectoryMax] = "";
  if (name.front() != '/') {
    const int result = host_.current_directory(directory, sizeof directory);
    if (result < 0) {
      error_.set(result == -ERANGE ? Cause::name_too_long : Cause::system_call,
                 -result);
      return false;
    }
  }
  char full[kDirectoryMax + kNameLimit + 2];
  const std::size_t length = full_name(name, directory, full, sizeof full);
  if (length == 0 || length + 1 > kNameLimit) {
    error_.set(Cause::name_too_long);
    return false;
  }
  return true;
}

// Within the program a file is open for writing at most once, and never
// while it is open for reading.
bool TextIo::shared(const HandleInfo& info, OpenFor access) const {
  for (const auto& stream : open_) {
    const HandleInfo& other = stream->info();
    if (other.device == info.device && other.inode == info.inode &&
        (access == OpenFor::writing || stream->access() == OpenFor::writing)) {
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
