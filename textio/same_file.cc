/*
 * Decides by elimination: the kind, then the inode on one device, then, across devices, a stacked
 * mount and what its files share.
 */
#include "textio/same_file.h"

namespace textio {

bool same_file(const HandleInfo& a, const HandleInfo& b) {
  if (a.kind != b.kind) return false;
  if (a.device == b.device) return a.inode == b.inode;
  if (a.mount != Mount::stacked && b.mount != Mount::stacked) return false;
  if (a.inode == b.inode) return true;
  return a.kind == HandleKind::regular && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

}  // namespace textio
