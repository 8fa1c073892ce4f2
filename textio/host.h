// The system calls beneath the text streams, behind one small interface so
// that tests can script every read, write and failure.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace textio {

enum class HandleKind { regular, char_device, pipe, socket, directory, other };

// Whether the file system under a handle may show a file of another file
// system, under that one's inode number or a number of its own (overlayfs,
// FUSE): one file can then be seen under two device numbers.
enum class Mount { direct, stacked };

// A file as the device and inode numbers of its own file system name it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether the open that gave a handle made its file: a file made then is
// none of the files open before it.
enum class Origin { existing, created };

// What the system says about an open handle: its kind, which file it is,
// and, for telling one file under two mounts, its size and the time of its
// last change.
struct HandleInfo {
  HandleKind kind = HandleKind::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  Mount mount = Mount::direct;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch, in nanoseconds
  // The file beneath a stacked mount where the mount names it (the branch
  // file of a mergerfs pool), on a file system that is not stacked itself.
  std::optional<FileId> beneath;
  Origin origin = Origin::existing;
};

enum class OpenFor { reading, writing };

// The code of an open that an open of the same file elsewhere denies (the
// share modes of Windows). Beyond every errno value; POSIX never gives it.
inline constexpr int kSharingViolation = 0x10000;

// Every call returns a count or handle on success and -errno on failure.
// Counts are std::ptrdiff_t, the width of a pointer on every host.
class Host {
 public:
  virtual ~Host() = default;

  // Reading: the file must exist. Writing: created when missing, never
  // truncated here (see empty()). Both are close-on-exec.
  virtual int open(const char* name, OpenFor access) = 0;
  virtual std::ptrdiff_t read(int handle, char* buffer, std::size_t size) = 0;
  virtual std::ptrdiff_t write(int handle, const char* data,
                               std::size_t size) = 0;
  virtual int close(int handle) = 0;
  virtual int query(int handle, HandleInfo& info) = 0;
  // What query() says of the file `name`, opened neither for reading nor
  // for writing, past every share mode: which file an open refused with
  // -kSharingViolation would have had. -ENOSYS, the default, where no
  // share modes refuse.
  virtual int query_name(const char* /*name*/, HandleInfo& /*info*/) {
    return -ENOSYS;
  }
  // Truncate a regular file to length zero.
  virtual int empty(int handle) = 0;
  // Seek in a regular file: the next read or write is at `offset`.
  virtual int seek(int handle, std::uint64_t offset) = 0;
  // Truncate a regular file to `length` bytes.
  virtual int truncate(int handle, std::uint64_t length) = 0;
  // The current directory as a zero-terminated string.
  virtual int current_directory(char* buffer, std::size_t size) = 0;
  // The length of the full name of `name` where the system forms full names
  // by rules of its own (drive letters, backslashes). -ENOSYS, the default,
  // leaves it to the streams, which fold a POSIX name onto
  // current_directory().
  virtual std::ptrdiff_t full_name_length(std::string_view /*name*/) {
    return -ENOSYS;
  }
  // Opens the null device onto each of handles 0, 1 and 2 that is not open,
  // so that no file opened later can become standard input or the console.
  virtual int open_standard_handles() = 0;
  // While the output beyond `length` is a form of a block that the run may
  // still write over, or bytes that a failed truncation left past those
  // written, an interrupt (every signal whose default action ends the process;
  // Ctrl-C, Ctrl-Break, the console's close) truncates the regular file
  // `handle` to `length` when it is longer, then ends the process as the
  // interrupt does. A handle of -1 ends that. The first call takes the
  // interrupts that have their default action (none that the process was
  // started ignoring); a run that never calls it keeps their defaults.
  virtual void truncate_on_interrupt(int /*handle*/, std::uint64_t /*length*/) {
  }
  // A new file without a name, opened for reading and writing, in the
  // system's folder of temporary files, that goes when its handle closes
  // or the process ends: where the run keeps what it may write again.
  // Close-on-exec; no other program can open it. -ENOSYS, the default,
  // where the system has no such file.
  virtual int open_temporary() { return -ENOSYS; }
  // Asks that the pipe `handle` hold at least `size` bytes, so that a
  // writer can hand it a burst and go on while the reader drains it; a
  // larger pipe stays as it is. 0, or -errno where the pipe keeps its size
  // (-ENOSYS, the default, where the system has no such request): the
  // writer goes on either way.
  virtual int grow_pipe(int /*handle*/, std::size_t /*size*/) {
    return -ENOSYS;
  }
};

}  // namespace textio
