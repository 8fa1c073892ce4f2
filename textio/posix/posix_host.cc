#include "textio/posix/posix_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace textio {
namespace {

HandleKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return HandleKind::regular;
  if (S_ISCHR(mode)) return HandleKind::char_device;
  if (S_ISFIFO(mode)) return HandleKind::pipe;
  if (S_ISSOCK(mode)) return HandleKind::socket;
  if (S_ISDIR(mode)) return HandleKind::directory;
  return HandleKind::other;
}

// A file's time as stat() gives it.
using FileTime = decltype(stat::st_mtim);

// A time since the epoch, in nanoseconds.
std::int64_t nanoseconds(const FileTime& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

constexpr auto kOverlayFs = 0x794c7630;
constexpr auto kFuse = 0x65735546;

// Overlayfs and FUSE show files of other file systems under device numbers
// of their own.
Mount mount_of(const struct statfs& fs) {
  return fs.f_type == kOverlayFs || fs.f_type == kFuse ? Mount::stacked
                                                       : Mount::direct;
}

// A mergerfs pool names the branch file that a handle of its reads and
// writes in an extended attribute. That file's device and inode say
// exactly which file the handle is, where the branch is not stacked itself
// and the name, which is the pool's, gives here a file of the kind, size
// and time that the handle shows.
std::optional<FileId> branch_file(int handle, const HandleInfo& info,
                                  char* name, std::size_t size) {
  const ssize_t length =
      ::fgetxattr(handle, "user.mergerfs.fullpath", name, size - 1);
  if (length <= 0) return std::nullopt;
  name[length] = '\0';
  struct stat st {};
  struct statfs fs {};
  if (::stat(name, &st) != 0 || ::statfs(name, &fs) != 0) return std::nullopt;
  if (mount_of(fs) != Mount::direct || kind_of(st.st_mode) != info.kind ||
      static_cast<std::uint64_t>(st.st_size) != info.size ||
      nanoseconds(st.st_mtim) != info.modified_ns) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

// A FUSE mount answers from the attributes that it has cached for a while
// (a second, by default): a file changed by another path a moment ago
// still shows its old size and time there. The file system itself knows.
void ask_for_size_and_time(int handle, HandleInfo& info) {
  struct statx st {};
  if (::statx(handle, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
              STATX_SIZE | STATX_MTIME, &st) != 0) {
    return;
  }
  if ((st.stx_mask & STATX_SIZE) != 0) info.size = st.stx_size;
  if ((st.stx_mask & STATX_MTIME) != 0) {
    info.modified_ns = st.stx_mtime.tv_sec * 1000000000 + st.stx_mtime.tv_nsec;
  }
}

// A process that hit its limit of open files gets 64 more, once.
bool raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur + 64 > limit.rlim_max) {
    return false;
  }
  limit.rlim_cur += 64;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The folder of temporary files: $TMPDIR where it is a full name, else
// /tmp. A process that runs with more rights than its caller (set-user-ID)
// takes no folder from its caller.
const char* temporary_folder() {
  const char* folder = ::secure_getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// The open, past interrupts and once past the limit of open files.
int open_with(const char* name, int flags) {
  for (bool retried = false;;) {
    const int handle = ::open(name, flags, 0666);
    if (handle >= 0) return handle;
    if (errno == EINTR) continue;
    if (errno == EMFILE && !retried && raise_open_file_limit()) {
      retried = true;
      continue;
    }
    return -errno;
  }
}

}  // namespace

int PosixHost::open(const char* name, OpenFor access) {
  if (access == OpenFor::reading) return open_with(name, O_RDONLY | O_CLOEXEC);
  // First only where the name is free: then the open made the file. Any
  // failure leaves it to the open that takes an existing file too.
  const int made = open_with(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (made >= 0) {
    created_ = made;
    return made;
  }
  return open_with(name, O_WRONLY | O_CREAT | O_CLOEXEC);
}

std::ptrdiff_t PosixHost::read(int handle, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, size);
    if (got >= 0) return static_cast<std::ptrdiff_t>(got);
    if (errno != EINTR) return -errno;
  }
}

std::ptrdiff_t PosixHost::write(int handle, const char* data,
                                std::size_t size) {
  for (;;) {
    const ssize_t put = ::write(handle, data, size);
    if (put >= 0) return static_cast<std::ptrdiff_t>(put);
    if (errno != EINTR) return -errno;
  }
}

// Never retried: after EINTR the handle is already gone on Linux.
int PosixHost::close(int handle) {
  if (handle == created_) created_ = -1;
  return ::close(handle) == 0 ? 0 : -errno;
}

int PosixHost::query(int handle, HandleInfo& info) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return -errno;
  info.kind = kind_of(st.st_mode);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified_ns = nanoseconds(st.st_mtim);
  info.origin = handle == created_ ? Origin::created : Origin::existing;
  // A file system of no known type is taken as direct.
  info.mount = Mount::direct;
  info.beneath = std::nullopt;
  struct statfs fs {};
  if (::fstatfs(handle, &fs) != 0) return 0;
  info.mount = mount_of(fs);
  if (fs.f_type == kFuse) {
    ask_for_size_and_time(handle, info);
    info.beneath = branch_file(handle, info, branch_name_, sizeof branch_name_);
  }
  return 0;
}

int PosixHost::empty(int handle) {
  for (;;) {
    if (::ftruncate(handle, 0) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

int PosixHost::seek(int handle, std::uint64_t offset) {
  const auto to = static_cast<off_t>(offset);
  return ::lseek(handle, to, SEEK_SET) == to ? 0 : -errno;
}

int PosixHost::truncate(int handle, std::uint64_t length) {
  for (;;) {
    if (::ftruncate(handle, static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

int PosixHost::current_directory(char* buffer, std::size_t size) {
  return ::getcwd(buffer, size) != nullptr ? 0 : -errno;
}

int PosixHost::open_standard_handles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, as the ones below are open.
    const int null = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return -errno;
    if (null != handle) {
      ::close(null);
      return -EBADF;
    }
  }
  return 0;
}

// O_TMPFILE makes the file without a name, so that nothing in a shared
// folder can be put in its place or open it; O_EXCL keeps it from ever
// being linked into the folder. Where the file system has no such files
// the run gets none: no named file is made instead. What the open gives
// must be a regular file that no name leads to.
int PosixHost::open_temporary() {
  const char* folder = temporary_folder();
  int handle = -1;
  do {
    handle = ::open(folder, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return -errno;
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0) {
    ::close(handle);
    return -EINVAL;
  }
  return handle;
}

// Linux sizes a pipe on request, up to a limit for users without the
// privilege (fs.pipe-max-size, 1 MiB by default); other systems do not.
int PosixHost::grow_pipe(int handle, std::size_t size) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  const int now = ::fcntl(handle, F_GETPIPE_SZ);
  if (now < 0) return -errno;
  if (static_cast<std::size_t>(now) >= size) return 0;
  if (::fcntl(handle, F_SETPIPE_SZ, static_cast<int>(size)) < 0) return -errno;
  return 0;
#else
  (void)handle;
  (void)size;
  return -ENOSYS;
#endif
}

}  // namespace textio
