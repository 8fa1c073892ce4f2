// The decision of a -verify block: its verdict, and the form that the
// output keeps, from what the check has found of the block. Pure logic:
// the pass does the reading, the writing and the seeking it asks for.
#pragma once

#include <cstdint>
#include <optional>

#include "app/block_check.h"
#include "app/run_result.h"

namespace app {

// What the check has found of a block at its end.
struct BlockFacts {
  // The block ended at its =yend line, whose size= is a decimal number.
  bool checked = false;
  // The =yend line claims a usable CRC too.
  bool crc = false;
  std::uint64_t doubled = 0;  // lines that begin with two dots
  Form written = Form::repaired;
  // Whether the form written meets the claim.
  bool written_meets = false;
  // Whether the other form decodes to the claimed size.
  bool other_size_fits = false;
  // Whether the other form meets the claim, where it was decoded.
  std::optional<bool> other_meets;
  // The run can still write the other form in place of the one written.
  bool other_writable = true;
};

// What the pass does next: write `final` and report `verdict`, or first
// decode the other form (read the block again) and decide again.
struct Decision {
  enum class Next { done, decode_other };
  Next next = Next::done;
  Verdict verdict = Verdict::not_checked;
  Form final = Form::repaired;
};

// The form that passes is kept; where none does, the repair, as the plain
// pass writes it, unless the form written can no longer be replaced.
Decision decide_block(const BlockFacts& facts);

}  // namespace app
