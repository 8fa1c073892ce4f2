#include "app/block_decision.h"

namespace app {
namespace {

// The verdict of a block that passes in `form`.
Verdict passed_as(const BlockFacts& facts, Form form) {
  if (form == Form::as_read && facts.doubled > 0) return Verdict::kept_as_read;
  return facts.crc ? Verdict::verified : Verdict::verified_by_size;
}

Decision done(Verdict verdict, Form final) {
  return {Decision::Next::done, verdict, final};
}

}  // namespace

Decision decide_block(const BlockFacts& facts) {
  const Form fallback = facts.other_writable ? Form::repaired : facts.written;
  if (!facts.checked) return done(Verdict::not_checked, fallback);
  if (facts.written_meets) {
    return done(passed_as(facts, facts.written), facts.written);
  }
  // Without a line of two dots both forms are the same bytes.
  if (facts.doubled == 0 || !facts.other_size_fits) {
    return done(Verdict::check_failed, fallback);
  }
  if (facts.crc && !facts.other_meets) {
    return {Decision::Next::decode_other, Verdict::not_checked, fallback};
  }
  if (facts.crc && !*facts.other_meets) {
    return done(Verdict::check_failed, fallback);
  }
  if (!facts.other_writable) return done(Verdict::not_kept, facts.written);
  const Form other = other_form(facts.written);
  return done(passed_as(facts, other), other);
}

}  // namespace app
