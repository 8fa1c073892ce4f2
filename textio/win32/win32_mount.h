// Under wine, the Linux mount beneath a file on disk. Wine gives every file
// of a mount that is no drive's own the volume serial number 0, so two
// mounts look like one volume; Linux's table of mounts tells them apart.
#pragma once

#include <cstdint>

#include "textio/host.h"

namespace textio {

// Whether the program runs under wine rather than on Windows.
bool under_wine();

// The device number ("major:minor", as Linux's stat() gives it) and the kind
// of the Linux mount that holds the file open on `handle` (a HANDLE). False
// on Windows, and where wine has no Linux name for the file (the handles
// that it makes from a Linux shell's descriptors) or one that this cannot
// follow to the folder it names.
struct UnixMount {
  std::uint64_t device = 0;
  Mount mount = Mount::direct;
};
bool unix_mount_of(void* handle, UnixMount& found);

}  // namespace textio
