// What a block's keyword lines say of it: the =ybegin line its name and
// part, the =yend line the size and CRC-32 that its data must decode to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// The =ybegin line's part of a block's verdict line.
struct BlockLabel {
  static constexpr std::size_t kMostName = 100;
  bool multi_part = false;  // part= is there: the block's CRC is pcrc32=
  std::optional<std::uint64_t> part;
  bool named = false;
  std::size_t name_size = 0;
  char name[kMostName] = {};  // control bytes shown as '?'

  std::string_view name_text() const { return {name, name_size}; }
};

// `ybegin` is the line's first piece.
BlockLabel label_of(std::string_view ybegin);

// What the =yend line claims; without a size the block cannot be checked.
struct BlockClaim {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> crc;

  bool operator==(const BlockClaim&) const = default;
};

// `yend` is the line's first piece; `multi_part` comes from the =ybegin
// line.
BlockClaim claim_of(std::string_view yend, bool multi_part);

}  // namespace app
