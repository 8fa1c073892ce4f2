// Which handles show one file: the test beneath the sharing rule.
#pragma once

#include "textio/host.h"

namespace textio {

// The same device and inode. Across devices, where a stacked mount takes
// part: the same inode (overlayfs, bindfs pass theirs through), or a
// regular file of the same size and time of change to the nanosecond (a
// mergerfs pool numbers its own inodes).
bool same_file(const HandleInfo& a, const HandleInfo& b);

}  // namespace textio
