// Which handles show one file: the test beneath the sharing rule.
#pragma once

#include "textio/host.h"

namespace textio {

// Whether `opened`, the handle just opened, shows the file of `held`, a
// handle open before it. Never a file that the open made. Otherwise the
// same device and inode, as each handle shows it, or as the files beneath
// show it where the mounts name them. Across devices, where a stacked mount
// takes part and names no file: the same inode (overlayfs, bindfs pass
// theirs through), or a regular file of the same size and time of change to
// the nanosecond (a FUSE file system may number its own inodes).
bool same_file(const HandleInfo& held, const HandleInfo& opened);

}  // namespace textio
