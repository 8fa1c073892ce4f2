/*
 * Keeps files, handles and standard streams in memory, so that a test can set up a run, make
 * chosen calls fail and read back what was written. Names and handles both lead to shared FakeFile
 * objects: a name finds the file, and a handle adds its own position. The calls that can fail pass
 * through fault() first, which counts and logs them and looks up a planned error. Errors come back
 * as negative errno values. Writes and truncates end in record_interrupt(), which keeps what an
 * interrupt at that point would leave.
 */
#include "fake_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_host {

FakeHost::FakeHost(HandleKind stdout_kind, HandleKind stderr_kind,
                   HandleKind stdin_kind) {
  // The parameters come as output, error, input, but the array must follow the handle numbers 0,
  // 1, 2. console_ shares each file with handles_, so a test can still read the output after the
  // run has closed the handle.
  const std::array<HandleKind, 3> kinds{stdin_kind, stdout_kind, stderr_kind};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    console_[i] = std::make_shared<FakeFile>();
    console_[i]->kind = kinds[i];
    console_[i]->inode = next_inode_++;
    handles_[static_cast<int>(i)] = Handle{console_[i]};
  }
}

FakeFile& FakeHost::add_file(const std::string& name, std::string data,
                             HandleKind kind) {
  auto file = std::make_shared<FakeFile>();
  file->data = std::move(data);
  file->kind = kind;
  file->inode = next_inode_++;
  // Adding a name again puts a new file in its place; a handle opened earlier keeps the old one.
  files_[name] = file;
  return *file;
}

void FakeHost::link(const std::string& existing, const std::string& alias) {
  // Both names share one FakeFile, so a write through one shows through the other and query()
  // gives the same inode. An unknown existing name throws std::out_of_range.
  files_[alias] = files_.at(existing);
}

void FakeHost::link_console(int handle, const std::string& alias) {
  files_[alias] = console_.at(static_cast<std::size_t>(handle));
}

bool FakeHost::exists(const std::string& name) const {
  return files_.contains(name);
}

const std::string& FakeHost::contents(const std::string& name) const {
  return files_.at(name)->data;
}

void FakeHost::fail(Call call, int n, int error) {
  faults_[static_cast<std::size_t>(call)][n] = error;
}

void FakeHost::shorten_write(int n, std::size_t accepted) {
  short_writes_[n] = accepted;
}

int FakeHost::fault(Call call, int handle) {
  // The call is logged and counted even when it is to fail. Counts run per kind over all handles:
  // after fail(Call::read, 2), the second read fails whichever handle it is on.
  call_log.emplace_back(call, handle);
  const auto kind = static_cast<std::size_t>(call);
  const int n = ++calls_[kind];
  const auto it = faults_[kind].find(n);
  return it == faults_[kind].end() ? 0 : it->second;
}

int FakeHost::open(const char* name, textio::OpenFor access) {
  if (const int error = fault(Call::open)) return opened(-error);
  if (const auto it = refused_.find(name); it != refused_.end()) {
    return opened(-it->second);
  }
  // A missing file is an error only for reading; otherwise it is created. An existing file keeps
  // its bytes here, since only empty() or truncate() cuts them. A directory opens for reading, and
  // read() then gives EISDIR.
  auto it = files_.find(name);
  if (access == textio::OpenFor::reading) {
    if (it == files_.end()) return opened(-ENOENT);
  } else if (it == files_.end()) {
    add_file(name, "");
    it = files_.find(name);
  } else if (it->second->kind == HandleKind::directory) {
    return opened(-EISDIR);
  } else if (it->second->read_only) {
    return opened(-EACCES);
  }
  const int handle = next_handle_++;
  handles_[handle] = Handle{it->second};
  return opened(handle);
}

// The log entry of an open learns its handle once the open has one.
int FakeHost::opened(int handle) {
  // Changes the newest log entry, so nothing may log another call between fault() and this.
  call_log.back().second = handle;
  return handle;
}

std::ptrdiff_t FakeHost::read(int handle, char* buffer, std::size_t size) {
  if (const int error = fault(Call::read, handle)) return -error;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  Handle& h = it->second;
  if (h.file->kind == HandleKind::directory) return -EISDIR;
  // With 10 bytes of data, position 8 and size 4, count is 2. At the end it is 0, which tells the
  // caller that the file is over; a read limit of 0 would look the same, so it throws.
  std::size_t count = h.file->data.size() - h.position;
  if (count > size) count = size;
  if (read_limit && count > 0) {
    const std::size_t limit = read_limit(size);
    if (limit == 0) throw std::logic_error("a read limit must be at least 1");
    if (count > limit) count = limit;
  }
  // Bytes, not a string: no terminating zero belongs in the buffer.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(buffer, h.file->data.data() + h.position, count);
  h.position += count;
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t FakeHost::write(int handle, const char* data, std::size_t size) {
  if (const int error = fault(Call::write, handle)) return -error;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  Handle& h = it->second;
  // fault() has already counted this write, so calls() gives its own number, from 1.
  if (const auto s = short_writes_.find(calls(Call::write));
      s != short_writes_.end() && s->second < size) {
    size = s->second;
  }
  std::string& file = h.file->data;
  // replace() throws if the position lies past the end, so the file grows first. With 3 bytes,
  // position 5 and size 2 it becomes 7 long, and bytes 3 and 4 are zero.
  if (file.size() < h.position + size) file.resize(h.position + size);
  file.replace(h.position, size, data, size);
  h.position += size;
  if (h.file->temporary && file.size() > largest_temporary) {
    largest_temporary = file.size();
  }
  write_log.emplace_back(handle, size);
  record_interrupt(handle);
  return static_cast<std::ptrdiff_t>(size);
}

int FakeHost::close(int handle) {
  const int error = fault(Call::close, handle);
  // The run must disarm the cut, or arm another handle, before it closes this one; otherwise an
  // interrupt could cut whatever file gets the number next.
  if (handle == armed_handle_) {
    std::fprintf(stderr, "FakeHost: close of handle %d, armed for a cut\n",
                 handle);
    std::abort();
  }
  // On a real system that number may already be another file's.
  if (handles_.erase(handle) == 0) {
    std::fprintf(stderr, "FakeHost: close of handle %d, which is not open\n",
                 handle);
    std::abort();
  }
  // Like Linux, a failed close still releases the handle.
  return -error;
}

int FakeHost::query(int handle, textio::HandleInfo& info) {
  if (const int error = fault(Call::query, handle)) return -error;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  info.kind = it->second.file->kind;
  // The device is the same for every file, so the inode alone tells two files apart.
  info.device = 1;
  info.inode = it->second.file->inode;
  return 0;
}

int FakeHost::empty(int handle) {
  if (const int error = fault(Call::empty, handle)) return -error;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  it->second.file->data.clear();
  return 0;
}

int FakeHost::seek(int handle, std::uint64_t offset) {
  if (const int error = fault(Call::seek, handle)) return -error;
  // Runs before the handle is looked up, so the hook may change files or handles without leaving a
  // stale iterator. A seek with a planned error returns before it.
  if (before_seek) before_seek();
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  if (it->second.file->kind != HandleKind::regular) return -ESPIPE;
  it->second.position = static_cast<std::size_t>(offset);
  return 0;
}

int FakeHost::truncate(int handle, std::uint64_t length) {
  if (const int error = fault(Call::truncate, handle)) return -error;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  it->second.file->data.resize(static_cast<std::size_t>(length));
  record_interrupt(handle);
  return 0;
}

int FakeHost::current_directory(char* buffer, std::size_t size) {
  if (const int error = fault(Call::current_directory)) return -error;
  // The terminating zero needs room too: "/home/user" has 10 characters and takes a buffer of 11.
  if (directory.size() + 1 > size) return -ERANGE;
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return 0;
}

int FakeHost::open_standard_handles() { return -fault(Call::standard_handles); }

void FakeHost::truncate_on_interrupt(int handle, std::uint64_t length) {
  // A negative handle disarms the cut and needs no open file. This call does not pass through
  // fault(), so it is neither counted nor logged.
  if (handle >= 0 && !handles_.contains(handle)) {
    std::fprintf(stderr, "FakeHost: cut on interrupt of handle %d, not open\n",
                 handle);
    std::abort();
  }
  armed_handle_ = handle;
  armed_length_ = length;
}

int FakeHost::grow_pipe(int handle, std::size_t size) {
  if (const int error = fault(Call::grow_pipe, handle)) return -error;
  if (!handles_.contains(handle)) return -EBADF;
  pipe_sizes.emplace_back(handle, size);
  return 0;
}

int FakeHost::open_temporary() {
  if (const int error = fault(Call::open_temporary)) return opened(-error);
  if (temporary_error != 0) return opened(-temporary_error);
  // The file gets no entry in files_: its handle alone keeps it alive, and its bytes are gone
  // after close. That is why write() notes the largest size as it goes.
  auto file = std::make_shared<FakeFile>();
  file->inode = next_inode_++;
  file->temporary = true;
  const int handle = next_handle_++;
  handles_[handle] = Handle{file};
  ++temporaries_opened;
  return opened(handle);
}

void FakeHost::record_interrupt(int handle) {
  // Handles 0 to 2 are the console, which is not recorded.
  if (!record_interrupts || handle <= 2) return;
  std::string left = handles_.at(handle).file->data;
  interrupted_whole.push_back(left);
  // The cut only shortens. With an armed length of 6, a file of 10 bytes is recorded as 6 and one
  // of 4 stays 4. The whole bytes are stored first, so both lists match index by index.
  if (armed_handle_ == handle && left.size() > armed_length_) {
    left.resize(static_cast<std::size_t>(armed_length_));
  }
  interrupted.emplace_back(handle, std::move(left));
}

}  // namespace testing_host
