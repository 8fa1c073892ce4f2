/*
 * Turns a Win32 error code into an errno value, or one of two codes beyond that range, by a linear
 * search of a constant table.
 */
#include "textio/win32/win32_error.h"

#include <windows.h>

#include <cerrno>

#include "textio/host.h"

namespace textio {
namespace {

struct Match {
  DWORD win32;
  // Positive, since the host negates it to report a failure; a 0 here would read as success.
  int code;
};

// No Win32 code has two rows, so their order does not matter. A new errno value also needs a
// wording in system_error_text().
constexpr Match kMatches[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_INVALID_NAME, EINVAL},  // "*", "?", "|", "<", ">" in a name
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_SHARING_VIOLATION, kSharingViolation},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_PIPE_NOT_CONNECTED, EPIPE},  // the server has disconnected
    {ERROR_PIPE_BUSY, EBUSY},
    {ERROR_USER_MAPPED_FILE, kMappedFile},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
    {ERROR_INSUFFICIENT_BUFFER, ERANGE},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_BUSY, EBUSY},
};

}  // namespace

int errno_of(unsigned long win32_error) {
  for (const Match& match : kMatches) {
    if (match.win32 == win32_error) return match.code;
  }
  // ERROR_SUCCESS has no row either, so even a last error of 0 gives a nonzero result.
  return EIO;
}

}  // namespace textio
