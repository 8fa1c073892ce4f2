#include "textio/win32/win32_host.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "textio/win32/win32_error.h"
#include "textio/win32/win32_mount.h"
#include "textio/win32/win32_utf8.h"

namespace textio {
namespace {

int last_error() { return -errno_of(GetLastError()); }

// The most that one ReadFile or WriteFile is asked to move.
DWORD chunk(std::size_t size) {
  constexpr std::size_t kMax = 0x40000000;
  return static_cast<DWORD>(size < kMax ? size : kMax);
}

// 100 ns ticks since 1601 as nanoseconds since 1970.
std::int64_t unix_ns(const FILETIME& time) {
  constexpr std::int64_t kTicksTo1970 = 116444736000000000;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
  return (ticks - kTicksTo1970) * 100;
}

HandleKind disk_kind(const BY_HANDLE_FILE_INFORMATION& file) {
  return (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? HandleKind::directory
             : HandleKind::regular;
}

// A directory cannot be opened as a file: CreateFileW says "access denied",
// which the report words as the directory it is.
int open_failure(const wchar_t* name) {
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return -EISDIR;
    }
  }
  return -errno_of(error);
}

// GetFileType() without its error: a handle that it cannot tell is "other".
DWORD file_type(HANDLE handle) {
  return handle == nullptr ? FILE_TYPE_UNKNOWN : GetFileType(handle);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// CompareObjectHandles (kernelbase, Windows 10 and later), or nullptr.
using CompareHandles = BOOL(WINAPI*)(HANDLE, HANDLE);
CompareHandles compare_handles() {
  static const CompareHandles compare = [] {
    HMODULE base = GetModuleHandleW(L"kernelbase.dll");
    FARPROC found = base != nullptr
                        ? GetProcAddress(base, "CompareObjectHandles")
                        : nullptr;
    return reinterpret_cast<CompareHandles>(
        reinterpret_cast<void (*)()>(found));
  }();
  return compare;
}

// Where CompareObjectHandles is missing: a pipe by its name, its server's
// and its client's process and which end it is, which copies of one handle
// share; any other handle only as itself.
bool same_pipe(HANDLE a, HANDLE b) {
  constexpr DWORD kGatherSize = sizeof(FILE_NAME_INFO) + 512 * sizeof(WCHAR);
  struct Seen {
    alignas(FILE_NAME_INFO) char name[kGatherSize] = {};
    ULONG server = 0;
    ULONG client = 0;
    DWORD flags = 0;
  } seen[2];
  const HANDLE handles[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(seen[i].name);
    if (GetFileInformationByHandleEx(handles[i], FileNameInfo, name,
                                     kGatherSize) == 0 ||
        GetNamedPipeInfo(handles[i], &seen[i].flags, nullptr, nullptr,
                         nullptr) == 0) {
      return false;
    }
    GetNamedPipeServerProcessId(handles[i], &seen[i].server);
    GetNamedPipeClientProcessId(handles[i], &seen[i].client);
  }
  const auto* first = reinterpret_cast<const FILE_NAME_INFO*>(seen[0].name);
  const auto* second = reinterpret_cast<const FILE_NAME_INFO*>(seen[1].name);
  return first->FileNameLength == second->FileNameLength &&
         CompareStringOrdinal(
             first->FileName, static_cast<int>(first->FileNameLength / 2),
             second->FileName, static_cast<int>(second->FileNameLength / 2),
             TRUE) == CSTR_EQUAL &&
         seen[0].server == seen[1].server && seen[0].client == seen[1].client &&
         seen[0].flags == seen[1].flags;
}

// One kernel object behind two handles: a duplicate or an inherited copy.
// Two opens of one name are two objects, as two connections to one named
// pipe are.
bool same_object(HANDLE a, HANDLE b, DWORD type) {
  if (a == b) return true;
  if (const CompareHandles compare = compare_handles()) {
    return compare(a, b) != 0;
  }
  return type == FILE_TYPE_PIPE && same_pipe(a, b);
}

// Which file on disk: the volume serial number and file index. A handle
// that GetFileInformationByHandle does not take (wine's handles made from a
// Linux shell's descriptors fail it with ERROR_INVALID_HANDLE) is the same
// file by FileIdInfo, with the size and times of the file: its identifier
// and volume serial number identify a file on one computer (FILE_ID_INFO,
// learn.microsoft.com/windows/win32/api/winbase/ns-winbase-file_id_info).
int disk_file(HANDLE handle, HandleInfo& info) {
  BY_HANDLE_FILE_INFORMATION file{};
  if (GetFileInformationByHandle(handle, &file) != 0) {
    info.kind = disk_kind(file);
    info.device = file.dwVolumeSerialNumber;
    info.inode = (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) |
                 file.nFileIndexLow;
    info.size = (static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) |
                file.nFileSizeLow;
    info.modified_ns = unix_ns(file.ftLastWriteTime);
    return 0;
  }
  const int failed = last_error();
  FILE_ID_INFO id{};
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0 ||
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                   sizeof basic) == 0 ||
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                   sizeof standard) == 0) {
    return failed;
  }
  info.kind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                  ? HandleKind::directory
                  : HandleKind::regular;
  info.device = id.VolumeSerialNumber;
  // The file index that GetFileInformationByHandle gives is the low half.
  std::memcpy(&info.inode, id.FileId.Identifier, sizeof info.inode);
  info.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.LowPart);
  written.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.HighPart);
  info.modified_ns = unix_ns(written);
  return 0;
}

// Wine shows every Linux mount below a drive's own as one volume, serial
// number 0: the device is the Linux mount's, and an overlay or FUSE mount
// is stacked, as on Linux. A file whose mount is not known (a handle made
// from a shell's descriptor) lies on a mount that nothing names: stacked,
// so that it is the file of the same inode, or of the same size and time,
// on any other.
void place_under_wine(HANDLE handle, HandleInfo& info) {
  UnixMount found;
  if (unix_mount_of(handle, found)) {
    info.device = Win32Host::kUnixDevice | found.device;
    info.mount = found.mount;
  } else {
    info.device = Win32Host::kUnnamedMount;
    info.mount = Mount::stacked;
  }
}

}  // namespace

Win32Host::Win32Host() {
  const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                             STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(standard[i]);
    if (handle == INVALID_HANDLE_VALUE) handle = nullptr;
    slots_[i].handle = handle;
    slots_[i].type = file_type(handle);
    slots_[i].console = i > 0 && is_console(handle);
  }
}

void* Win32Host::system_handle(int handle) const {
  return handle >= 0 && handle < kHandles ? slots_[handle].handle : nullptr;
}

// The lowest free slot above the standard handles takes `handle`.
int Win32Host::take_slot(void* handle) {
  int slot = 3;
  while (slot < kHandles && slots_[slot].handle != nullptr) ++slot;
  if (slot == kHandles) {
    CloseHandle(handle);
    return -EMFILE;
  }
  slots_[slot] = Slot{};
  slots_[slot].handle = handle;
  slots_[slot].type = file_type(handle);
  return slot;
}

// Both kinds of open let others read the file and nobody else write it. A
// file opened for writing is created when missing and kept as it is: the
// streams truncate a regular file once they know it is one.
int Win32Host::open(const char* name, OpenFor access) {
  wchar_t wide[kWideName];
  const int length = to_utf16(name, wide, kWideName);
  if (length < 0) return length;
  const bool reading = access == OpenFor::reading;
  HANDLE handle = CreateFileW(
      wide, reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
      reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(wide);
  return take_slot(handle);
}

// A pipe ends where its writer has gone (ERROR_BROKEN_PIPE) or its server
// has disconnected (ERROR_PIPE_NOT_CONNECTED). A read of 0 bytes that
// succeeds is the end of a file or of typed text, but on a pipe the other
// end wrote 0 bytes, and the pipe is read on.
std::ptrdiff_t Win32Host::read(int handle, char* buffer, std::size_t size) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  for (;;) {
    DWORD got = 0;
    if (ReadFile(system, buffer, chunk(size), &got, nullptr) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
        return 0;
      }
      return -errno_of(error);
    }
    if (got > 0 || size == 0 || slots_[handle].type != FILE_TYPE_PIPE) {
      return static_cast<std::ptrdiff_t>(got);
    }
  }
}

std::ptrdiff_t Win32Host::write(int handle, const char* data,
                                std::size_t size) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  if (slots_[handle].console) return write_console(slots_[handle], data, size);
  DWORD put = 0;
  if (WriteFile(system, data, chunk(size), &put, nullptr) == 0) {
    return last_error();
  }
  return static_cast<std::ptrdiff_t>(put);
}

// A console shows UTF-16 whatever its code page. A sequence that the end of
// `data` truncates is kept until the next write brings the rest; all of `data`
// is taken.
std::ptrdiff_t Win32Host::write_console(Slot& slot, const char* data,
                                        std::size_t size) {
  std::size_t used = 0;
  if (slot.pending_size > 0) {
    while (used < size &&
           whole_utf8(slot.pending, slot.pending_size) < slot.pending_size) {
      slot.pending[slot.pending_size++] = data[used++];
      if (slot.pending_size == sizeof slot.pending) break;
    }
    if (whole_utf8(slot.pending, slot.pending_size) < slot.pending_size &&
        slot.pending_size < sizeof slot.pending) {
      return static_cast<std::ptrdiff_t>(size);
    }
    const std::size_t held = slot.pending_size;
    slot.pending_size = 0;
    if (!write_wide(slot, slot.pending, held)) return last_error();
  }
  const std::size_t whole = used + whole_utf8(data + used, size - used);
  if (!write_wide(slot, data + used, whole - used)) return last_error();
  for (std::size_t i = whole; i < size; ++i) {
    slot.pending[slot.pending_size++] = data[i];
  }
  return static_cast<std::ptrdiff_t>(size);
}

// Converts and writes whole sequences in pieces that the buffer holds; a byte
// that is no UTF-8 shows as U+FFFD.
bool Win32Host::write_wide(Slot& slot, const char* data, std::size_t size) {
  constexpr std::size_t kPiece = kWideDirectory / 2;
  while (size > 0) {
    std::size_t take = size < kPiece ? size : whole_utf8(data, kPiece);
    if (take == 0) take = size < kPiece ? size : kPiece;
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(take), wide_,
                            static_cast<int>(kWideDirectory));
    if (units <= 0) return false;
    for (int done = 0; done < units;) {
      DWORD put = 0;
      if (WriteConsoleW(slot.handle, wide_ + done,
                        static_cast<DWORD>(units - done), &put, nullptr) == 0 ||
          put == 0) {
        return false;
      }
      done += static_cast<int>(put);
    }
    data += take;
    size -= take;
  }
  return true;
}

// The slot is free afterwards whatever CloseHandle says.
int Win32Host::close(int handle) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  slots_[handle] = Slot{};
  return CloseHandle(system) != 0 ? 0 : last_error();
}

// A handle's object keeps the number that an open handle of the same
// object was given before; any other object gets a new one.
std::uint64_t Win32Host::object_number(int handle) {
  Slot& slot = slots_[handle];
  if (slot.object != 0) return slot.object;
  for (const Slot& other : slots_) {
    if (&other == &slot || other.handle == nullptr || other.object == 0 ||
        other.type != slot.type) {
      continue;
    }
    if (same_object(slot.handle, other.handle, slot.type)) {
      slot.object = other.object;
      return slot.object;
    }
  }
  slot.object = ++last_object_;
  return slot.object;
}

// Files on disk are told apart by volume serial number and file index;
// pipes and devices by the object behind the handle.
int Win32Host::query(int handle, HandleInfo& info) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  info = HandleInfo{};
  const DWORD type = slots_[handle].type;
  if (type != FILE_TYPE_DISK) {
    info.kind = type == FILE_TYPE_CHAR   ? HandleKind::char_device
                : type == FILE_TYPE_PIPE ? HandleKind::pipe
                                         : HandleKind::other;
    info.device = kObjectVolume;
    info.inode = object_number(handle);
    return 0;
  }
  const int result = disk_file(system, info);
  if (result == 0 && under_wine()) place_under_wine(system, info);
  return result;
}

// An open with no access rights takes part in no share mode.
int Win32Host::query_name(const char* name, HandleInfo& info) {
  wchar_t wide[kWideName];
  const int length = to_utf16(name, wide, kWideName);
  if (length < 0) return length;
  HANDLE handle = CreateFileW(
      wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const int slot = take_slot(handle);
  if (slot < 0) return slot;
  const int result = query(slot, info);
  close(slot);
  return result;
}

int Win32Host::empty(int handle) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  LARGE_INTEGER start{};
  if (SetFilePointerEx(system, start, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(system) == 0) {
    return last_error();
  }
  return 0;
}

int Win32Host::seek(int handle, std::uint64_t offset) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(system, to, nullptr, FILE_BEGIN) != 0 ? 0
                                                                : last_error();
}

// The end of a file is set at its position, which is put back afterwards.
int Win32Host::truncate(int handle, std::uint64_t length) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  LARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(length);
  if (SetFilePointerEx(system, zero, &here, FILE_CURRENT) == 0 ||
      SetFilePointerEx(system, to, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(system) == 0 ||
      SetFilePointerEx(system, here, nullptr, FILE_BEGIN) == 0) {
    return last_error();
  }
  return 0;
}

int Win32Host::current_directory(char* buffer, std::size_t size) {
  const DWORD length = GetCurrentDirectoryW(kWideDirectory, wide_);
  if (length == 0) return last_error();
  if (length >= kWideDirectory) return -ERANGE;
  const int bytes = to_utf8(wide_, length, buffer, size);
  return bytes < 0 ? bytes : 0;
}

// Windows forms the full name itself: drive letters, both slashes, and the
// current directory of each drive.
std::ptrdiff_t Win32Host::full_name_length(std::string_view name) {
  wchar_t wide[kWideName];
  const int length = to_utf16(name, wide, kWideName);
  if (length == -ENAMETOOLONG) return static_cast<std::ptrdiff_t>(kWideName);
  if (length < 0) return length;
  const DWORD full = GetFullPathNameW(wide, kWideDirectory, wide_, nullptr);
  if (full == 0) return last_error();
  // Too long for the buffer, GetFullPathNameW gives the size it needs.
  return static_cast<std::ptrdiff_t>(full < kWideDirectory ? full : full - 1);
}

// A standard handle that is missing gets the null device, so that the
// console streams write somewhere harmless.
int Win32Host::open_standard_handles() {
  for (int i = 0; i < 3; ++i) {
    if (slots_[i].handle != nullptr) continue;
    HANDLE null = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null == INVALID_HANDLE_VALUE) return last_error();
    slots_[i] = Slot{};
    slots_[i].handle = null;
    slots_[i].type = file_type(null);
  }
  return 0;
}

// A new file in the folder of temporary files, under a name of this
// process that no other file has (CREATE_NEW), which nobody else may open
// while it is open (share mode 0) and which goes at its close or the
// process's end (FILE_FLAG_DELETE_ON_CLOSE); the system keeps it in memory
// where it can (FILE_ATTRIBUTE_TEMPORARY).
int Win32Host::open_temporary() {
  const DWORD folder = GetTempPathW(kWideDirectory, wide_);
  if (folder == 0) return last_error();
  // The name: "Dot_Mend-", the process id, a count and the tick, in hex.
  constexpr std::size_t kNameSize = 64;
  if (folder + kNameSize >= kWideDirectory) return -ENAMETOOLONG;
  static unsigned count = 0;
  for (int tries = 0; tries < 16; ++tries) {
    wchar_t* to = wide_ + folder;
    for (const wchar_t c : L"Dot_Mend-") {
      if (c != 0) *to++ = c;
    }
    const unsigned long long parts[] = {GetCurrentProcessId(), ++count,
                                        GetTickCount64()};
    for (const unsigned long long part : parts) {
      for (int shift = 60; shift >= 0; shift -= 4) {
        *to++ = L"0123456789abcdef"[(part >> shift) & 0xF];
      }
      *to++ = L'-';
    }
    to[-1] = L'.';
    for (const wchar_t c : L"tmp") *to++ = c;
    HANDLE handle = CreateFileW(
        wide_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return take_slot(handle);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return -errno_of(error);
    }
  }
  return -EEXIST;
}

}  // namespace textio
