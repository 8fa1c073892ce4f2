#include "textio/same_file.h"

#include <gtest/gtest.h>

namespace textio {
namespace {

constexpr std::int64_t kTime = 1'766'000'000'123'456'789;

// Size and time have shared defaults, so two descriptions agree in them unless a case passes
// others, as the overlay row does with 3 and 7.
HandleInfo file(std::uint64_t device, std::uint64_t inode, Mount mount,
                std::uint64_t size = 100, std::int64_t modified_ns = kTime) {
  HandleInfo info;
  info.kind = HandleKind::regular;
  info.device = device;
  info.inode = inode;
  info.mount = mount;
  info.size = size;
  info.modified_ns = modified_ns;
  return info;
}

// The handle of a pool that names the branch file `inode` of `device`.
HandleInfo named(HandleInfo info, std::uint64_t device, std::uint64_t inode) {
  info.beneath = FileId{device, inode};
  return info;
}

// The handle of an open that made its file.
HandleInfo made(HandleInfo info) {
  info.origin = Origin::created;
  return info;
}

TEST(SameFile, OneFileUnderEveryMountAndNoOther) {
  const Mount direct = Mount::direct;
  const Mount stacked = Mount::stacked;
  HandleInfo pipe = file(9, 5, direct);
  pipe.kind = HandleKind::pipe;
  const struct {
    const char* name;
    HandleInfo a;
    HandleInfo b;
    bool same;
  } cases[] = {
      {"one device, one inode", file(1, 5, direct), file(1, 5, direct), true},
      {"one device, two inodes of one size and time", file(1, 5, stacked),
       file(1, 6, stacked), false},
      {"two devices, one inode, no stacked mount", file(1, 5, direct),
       file(2, 5, direct), false},
      // overlayfs and bindfs show the lower file's inode.
      {"overlay over its upper folder", file(40, 5, stacked),
       file(1, 5, direct, 3, 7), true},
      {"a folder under its bindfs view", file(1, 5, direct),
       file(41, 5, stacked, 3, 7), true},
      // A mergerfs pool numbers its own inodes.
      {"pool over its branch", file(42, 2, stacked), file(1, 9, direct), true},
      {"branch under its pool", file(1, 9, direct), file(42, 2, stacked), true},
      {"pool, another time", file(42, 2, stacked),
       file(1, 9, direct, 100, kTime + 1), false},
      {"pool, another size", file(42, 2, stacked), file(1, 9, direct, 101),
       false},
      {"two kinds", pipe, file(9, 5, direct), false},
      // A pool that names the branch file: an old time of change in the
      // pool's cache, or a file of the same size and time, counts no more.
      {"pool naming its branch file, an old time",
       named(file(42, 2, stacked), 1, 9), file(1, 9, direct, 100, kTime + 1),
       true},
      {"pool naming another branch file of one size and time",
       named(file(42, 2, stacked), 1, 9), file(1, 10, direct), false},
      {"pool naming a branch file on another device",
       named(file(42, 2, stacked), 1, 9), file(3, 9, direct), false},
      {"two pool names of one branch file", named(file(42, 2, stacked), 1, 9),
       named(file(42, 3, stacked), 1, 9), true},
      {"two pool files naming two branch files",
       named(file(42, 2, stacked), 1, 9), named(file(42, 3, stacked), 1, 10),
       false},
      {"one pool file, named by one handle only",
       named(file(42, 2, stacked), 1, 9), file(42, 2, stacked, 3, 7), true},
      {"a named branch file under its bindfs view",
       named(file(42, 2, stacked), 1, 9), file(41, 9, stacked, 3, 7), true},
      {"a named branch file, a view of another of one size and time",
       named(file(42, 2, stacked), 1, 9), file(41, 8, stacked), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

// A file that the open made is none of the files open before it; a file
// made by an earlier open is one file with a later handle of it.
TEST(SameFile, AFileThatTheOpenMadeIsNoneHeldBefore) {
  const Mount direct = Mount::direct;
  const Mount stacked = Mount::stacked;
  const struct {
    const char* name;
    HandleInfo held;
    HandleInfo opened;
    bool same;
  } cases[] = {
      {"made on bindfs, beside a file of its size and time", file(1, 5, direct),
       made(file(41, 6, stacked)), false},
      {"made on an overlay, beside a file of its inode", file(1, 5, direct),
       made(file(40, 5, stacked)), false},
      {"made in a pool, beside its branch file", file(1, 9, direct),
       made(named(file(42, 2, stacked), 1, 9)), false},
      {"made by an earlier open, its bindfs view", made(file(1, 5, direct)),
       file(41, 5, stacked), true},
      {"made by an earlier open, its pool's name",
       made(named(file(42, 2, stacked), 1, 9)), file(1, 9, direct), true},
      {"not made, beside a file of its size and time", file(1, 5, direct),
       file(41, 6, stacked), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_file(c.held, c.opened), c.same);
  }
}

}  // namespace
}  // namespace textio
