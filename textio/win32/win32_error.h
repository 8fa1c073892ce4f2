// Win32 error codes as the errno values that the streams understand.
#pragma once

namespace textio {

// The code of a file that cannot be truncated or emptied while another program
// maps it into its memory. Beyond every errno value, like kSharingViolation.
inline constexpr int kMappedFile = 0x10001;

// The errno value for a GetLastError() code: the sharing violation becomes
// kSharingViolation, a code without a closer match EIO.
int errno_of(unsigned long win32_error);

}  // namespace textio
