// Win32 error codes as the errno values that the streams understand.
#pragma once

namespace textio {

// The errno value for a GetLastError() code: the sharing violation becomes
// kSharingViolation, a code without a closer match EIO.
int errno_of(unsigned long win32_error);

}  // namespace textio
