// Every way a -verify block can be decided: which form passes, which was
// written, whether the other form still needs decoding, and whether the run
// can still write the other form in place of the one written.
#include "app/block_decision.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using app::BlockFacts;
using app::Decision;
using app::Form;
using app::Verdict;
using Next = Decision::Next;

// In a row, this or kAsRead stands twice: among the facts as the form already written, and last as
// the form that the output should end with.
constexpr Form kRepaired = Form::repaired;
constexpr Form kAsRead = Form::as_read;

// One row of the table, filled by position: the order of these members, and of those in
// BlockFacts, is part of every row. Two neighbouring bools such as written_meets and
// other_size_fits can change places without a compile error.
struct Case {
  const char* name;
  // other_meets has three states: std::nullopt means that the other form was not decoded, which
  // with a CRC claimed and a fitting size leads to decode_other, while false leads to
  // check_failed.
  BlockFacts facts;
  Next next;
  Verdict verdict;
  // Where no form passes, this follows other_writable: the repair if true, else the form written.
  // So the two unchecked rows, both with kAsRead written, expect kRepaired and then kAsRead.
  Form final;
};

// facts: checked, crc, doubled, written, written_meets, other_size_fits,
// other_meets, other_writable.
const Case kCases[] = {
    {"no =yend line or no decimal size: the repair",
     {false, true, 3, kAsRead, false, false, std::nullopt, true},
     Next::done,
     Verdict::not_checked,
     kRepaired},
    {"not checked, and the form written can no longer be replaced",
     {false, true, 3, kAsRead, false, false, std::nullopt, false},
     Next::done,
     Verdict::not_checked,
     kAsRead},
    {"the repair written passes with its CRC",
     {true, true, 3, kRepaired, true, true, std::nullopt, true},
     Next::done,
     Verdict::verified,
     kRepaired},
    {"the repair written passes by its size alone",
     {true, false, 3, kRepaired, true, true, std::nullopt, true},
     Next::done,
     Verdict::verified_by_size,
     kRepaired},
    {"the form as read written passes: kept as read",
     {true, true, 3, kAsRead, true, false, std::nullopt, true},
     Next::done,
     Verdict::kept_as_read,
     kAsRead},
    {"no line of two dots: the one form passes, verified",
     {true, true, 0, kAsRead, true, true, std::nullopt, true},
     Next::done,
     Verdict::verified,
     kAsRead},
    {"no line of two dots and no pass: the other form is the same bytes",
     {true, true, 0, kAsRead, false, true, std::nullopt, true},
     Next::done,
     Verdict::check_failed,
     kRepaired},
    {"the other form has another size: failed, the repair",
     {true, true, 3, kAsRead, false, false, std::nullopt, true},
     Next::done,
     Verdict::check_failed,
     kRepaired},
    {"the other form fits the size and its CRC is unknown: decode it",
     {true, true, 3, kAsRead, false, true, std::nullopt, true},
     Next::decode_other,
     Verdict::not_checked,
     kRepaired},
    {"the repair not written passes by its CRC: written over",
     {true, true, 3, kAsRead, false, true, true, true},
     Next::done,
     Verdict::verified,
     kRepaired},
    {"the form as read not written passes: written over, kept as read",
     {true, true, 3, kRepaired, false, true, true, true},
     Next::done,
     Verdict::kept_as_read,
     kAsRead},
    {"the other form fails its CRC too: failed, the repair",
     {true, true, 3, kAsRead, false, true, false, true},
     Next::done,
     Verdict::check_failed,
     kRepaired},
    {"without a CRC the other form's size is enough, nothing to decode",
     {true, false, 3, kRepaired, false, true, std::nullopt, true},
     Next::done,
     Verdict::kept_as_read,
     kAsRead},
    {"the other form passes but cannot be written: not kept",
     {true, true, 3, kRepaired, false, true, true, false},
     Next::done,
     Verdict::not_kept,
     kRepaired},
    {"not kept, the form as read written",
     {true, true, 3, kAsRead, false, true, true, false},
     Next::done,
     Verdict::not_kept,
     kAsRead},
    {"neither passes and nothing can be replaced: the form written stays",
     {true, true, 3, kAsRead, false, true, false, false},
     Next::done,
     Verdict::check_failed,
     kAsRead},
    {"the written form passes whether or not the other could be written",
     {true, true, 3, kAsRead, true, true, false, false},
     Next::done,
     Verdict::kept_as_read,
     kAsRead},
};

// Rows do not depend on each other: decide_block() works from its facts alone, and a failed
// EXPECT_EQ lets the later rows run.
TEST(BlockDecision, EveryCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // For example, the row without a CRC has doubled 3, the repair written and failing, and a
    // fitting other size: both CRC branches are passed over, the other form is as_read, and its
    // dots make the verdict kept_as_read.
    const Decision got = app::decide_block(c.facts);
    EXPECT_EQ(got.next, c.next);
    // A decision to decode the other form settles nothing yet, so the verdict and form in such a
    // row only fill their places. The test is on the expected step, so a wrong decode_other in a
    // row that expects done still has its verdict and form compared.
    if (c.next != Next::done) continue;
    EXPECT_EQ(got.verdict, c.verdict);
    EXPECT_EQ(got.final, c.final);
  }
}

}  // namespace
