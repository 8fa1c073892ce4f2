// Every text that the tool prints, but the usage lines, which live with the
// command line (app/options.h). Console messages begin with
// their line feed; the error report is one whole line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/options.h"
#include "app/run_result.h"
#include "app/yenc_keywords.h"
#include "textio/text_output.h"

namespace app::messages {

// The banner names the run's files and says which switch is on.
void banner(textio::OutputStream& out, const Options& options);
void part(textio::OutputStream& out, std::int64_t number);
void fixed_line(textio::OutputStream& out, std::int64_t number,
                std::size_t length);
void summary(textio::OutputStream& out, const Counters& counters);
// The verdict of a block's check, as the check ends, and which block it is
// by its =ybegin line.
void verdict(textio::OutputStream& out, std::int64_t part, Verdict verdict,
             const BlockLabel& label);
// The summary of a run with the check: the counts of its verdicts follow.
void summary(textio::OutputStream& out, const Counters& counters,
             const CheckCounters& checks);
void check_failed(textio::OutputStream& err, const Counters& counters,
                  const CheckCounters& checks);

enum class Failure { open, read, write };
void report(textio::OutputStream& err, Failure failure, const char* text);

}  // namespace app::messages
