#include "textio/win32_host.h"

#include <windows.h>

#include <cerrno>

#include "textio/win32_error.h"
#include "textio/win32_utf8.h"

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

}  // namespace

Win32Host::Win32Host() {
  handles_[0] = GetStdHandle(STD_INPUT_HANDLE);
  handles_[1] = GetStdHandle(STD_OUTPUT_HANDLE);
  handles_[2] = GetStdHandle(STD_ERROR_HANDLE);
  for (int i = 0; i < 3; ++i) {
    if (handles_[i] == INVALID_HANDLE_VALUE) handles_[i] = nullptr;
  }
}

void* Win32Host::system_handle(int handle) const {
  return handle >= 0 && handle < kHandles ? handles_[handle] : nullptr;
}

// Both kinds of open let others read the file and nobody else write it. A
// file opened for writing is created when missing and kept as it is: the
// streams cut a regular file once they know it is one.
int Win32Host::open(const char* name, OpenFor access) {
  wchar_t wide[kWideName];
  const int length = to_utf16(name, wide, kWideName);
  if (length < 0) return length;
  int slot = 3;
  while (slot < kHandles && handles_[slot] != nullptr) ++slot;
  if (slot == kHandles) return -EMFILE;
  const bool reading = access == OpenFor::reading;
  HANDLE handle = CreateFileW(
      wide, reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
      reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(wide);
  handles_[slot] = handle;
  return slot;
}

// The end of a pipe whose writer has gone is the end of the input.
std::ptrdiff_t Win32Host::read(int handle, char* buffer, std::size_t size) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  DWORD got = 0;
  if (ReadFile(system, buffer, chunk(size), &got, nullptr) == 0) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return last_error();
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t Win32Host::write(int handle, const char* data,
                                std::size_t size) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  DWORD put = 0;
  if (WriteFile(system, data, chunk(size), &put, nullptr) == 0) {
    return last_error();
  }
  return static_cast<std::ptrdiff_t>(put);
}

// The slot is free afterwards whatever CloseHandle says.
int Win32Host::close(int handle) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  handles_[handle] = nullptr;
  return CloseHandle(system) != 0 ? 0 : last_error();
}

// Pipes and devices are told apart by their kind alone; files on disk by
// volume serial number and file index.
int Win32Host::query(int handle, HandleInfo& info) {
  HANDLE system = system_handle(handle);
  if (system == nullptr) return -EBADF;
  info = HandleInfo{};
  SetLastError(NO_ERROR);
  switch (GetFileType(system)) {
    case FILE_TYPE_CHAR:
      info.kind = HandleKind::char_device;
      return 0;
    case FILE_TYPE_PIPE:
      info.kind = HandleKind::pipe;
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      if (GetLastError() != NO_ERROR) return last_error();
      info.kind = HandleKind::other;
      return 0;
  }
  BY_HANDLE_FILE_INFORMATION file{};
  if (GetFileInformationByHandle(system, &file) == 0) return last_error();
  info.kind = disk_kind(file);
  info.device = file.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) |
               file.nFileIndexLow;
  info.mount = Mount::direct;
  info.size = (static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) |
              file.nFileSizeLow;
  info.modified_ns = unix_ns(file.ftLastWriteTime);
  return 0;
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
int Win32Host::cut(int handle, std::uint64_t length) {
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
  // Too long for the room, GetFullPathNameW gives the room it needs.
  return static_cast<std::ptrdiff_t>(full < kWideDirectory ? full : full - 1);
}

// A standard handle that is missing gets the null device, so that the
// console streams write somewhere harmless.
int Win32Host::open_standard_handles() {
  for (int i = 0; i < 3; ++i) {
    if (handles_[i] != nullptr) continue;
    HANDLE null = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null == INVALID_HANDLE_VALUE) return last_error();
    handles_[i] = null;
  }
  return 0;
}

}  // namespace textio
