#include "textio/same_file.h"

namespace textio {
namespace {

// A handle as the file beneath its mount shows it, where the mount names
// that file.
HandleInfo seen_beneath(const HandleInfo& info) {
  if (!info.beneath) return info;
  HandleInfo beneath = info;
  beneath.device = info.beneath->device;
  beneath.inode = info.beneath->inode;
  beneath.mount = Mount::direct;
  return beneath;
}

// The rule for two handles that each show a file as its file system
// numbers it.
bool same_numbered_file(const HandleInfo& a, const HandleInfo& b) {
  if (a.device == b.device) return a.inode == b.inode;
  if (a.mount != Mount::stacked && b.mount != Mount::stacked) return false;
  if (a.inode == b.inode) return true;
  return a.kind == HandleKind::regular && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

}  // namespace

bool same_file(const HandleInfo& held, const HandleInfo& opened) {
  if (held.kind != opened.kind) return false;
  if (opened.origin == Origin::created) return false;
  // One mount's own numbers: still one file where only one side names the
  // file beneath.
  if (held.device == opened.device && held.inode == opened.inode) return true;
  return same_numbered_file(seen_beneath(held), seen_beneath(opened));
}

}  // namespace textio
