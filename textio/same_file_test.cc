/*
 * Feeds same_file() pairs of hand-built handle descriptions, so no file is opened and no mount is
 * needed. The cases walk through its decisions: kind, then device, then whether a stacked mount
 * takes part, then inode, size and time. Each pair is asked in both orders against one expected
 * answer.
 */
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

TEST(SameFile, OneFileUnderEveryMountAndNoOther) {
  const Mount direct = Mount::direct;
  const Mount stacked = Mount::stacked;
  HandleInfo pipe = file(9, 5, direct);
  // Shares device and inode with the regular file it is paired with, so the kind alone must part
  // them.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace textio
