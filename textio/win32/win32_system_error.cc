#include <cerrno>

#include "textio/system_error.h"
#include "textio/win32/win32_error.h"

namespace textio {
namespace {

struct Text {
  int code;
  const char* text;
};

// The Windows C run-time words some errors its own way (ENOMEM is "Not
// enough space"): a report reads the same on every host.
constexpr Text kTexts[] = {
    {ENOENT, "No such file or directory"},
    {EACCES, "Permission denied"},
    {ENOSPC, "No space left on device"},
    {EPIPE, "Broken pipe"},
    {EMFILE, "Too many open files"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EEXIST, "File exists"},
    {EINVAL, "Invalid argument"},
    {EIO, "Input/output error"},
    {EROFS, "Read-only file system"},
    {ERANGE, "Numerical result out of range"},
    {ENOSYS, "Function not implemented"},
    {EBUSY, "Device or resource busy"},
    {EFBIG, "File too large"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {kMappedFile, "File is mapped into memory by another program"},
};

}  // namespace

const char* system_error_text(int code) {
  for (const Text& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return "Unknown error";
}

}  // namespace textio
