// What the console shows of a run, byte for byte, with its CR LF line ends:
// the one copy of each fixed text on the test side.
#pragma once

#include <cstdint>
#include <string>

namespace console_text {

enum class Trace { off, on };

// The banner of a run on `input` and `output`.
inline std::string banner(const std::string& input, const std::string& output,
                          Trace trace = Trace::off) {
  std::string text = "\r\nDot_Mend Version V0.12 10-05-2002";
  if (trace == Trace::on) text += "\r\n  Debug Enabled";
  return text + "\r\n  Input file:  '" + input + "'\r\n  Output file: '" +
         output + "'";
}

// The three summary lines and the final line feed.
inline std::string summary(std::int64_t parts, std::int64_t lines,
                           std::int64_t fixed) {
  return "\r\n  Parts Found:     " + std::to_string(parts) +
         "\r\n  Lines Processed: " + std::to_string(lines) +
         "\r\n  Lines Fixed:     " + std::to_string(fixed) + "\r\n";
}

// The two usage lines of a command line without two file names.
inline const std::string kUsage =
    "\r\nError - Syntax error in entry"
    "\r\n      - Dot_Mend file_to_fix output_file [-debug]";

enum class Failure { open, read, write };

// The start of the report line of a failure, up to its reason.
inline std::string report_prefix(Failure failure) {
  const char* what = failure == Failure::open   ? "open"
                     : failure == Failure::read ? "read"
                                                : "write";
  return std::string("Dot_Mend - File ") + what + " fail: ";
}

// The whole report line of a failure.
inline std::string report(Failure failure, const std::string& reason) {
  return report_prefix(failure) + reason + "\r\n";
}

// The report of an output that is the input, or a file of the console.
inline const std::string kSharingReport =
    report(Failure::open, "File is already open in this program");

}  // namespace console_text

namespace console_text {

// The banner of a run with -verify.
inline std::string checked_banner(const std::string& input,
                                  const std::string& output) {
  return "\r\nDot_Mend Version V0.12 10-05-2002\r\n  Verify Enabled"
         "\r\n  Input file:  '" +
         input + "'\r\n  Output file: '" + output + "'";
}

// The summary of a run with -verify: the counts of the verdicts follow.
inline std::string checked_summary(int parts, int lines, int fixed,
                                   int verified, int failed) {
  return "\r\n  Parts Found:     " + std::to_string(parts) +
         "\r\n  Lines Processed: " + std::to_string(lines) +
         "\r\n  Lines Fixed:     " + std::to_string(fixed) +
         "\r\n  Parts Verified:  " + std::to_string(verified) +
         "\r\n  Parts Failed:    " + std::to_string(failed) + "\r\n";
}

}  // namespace console_text
