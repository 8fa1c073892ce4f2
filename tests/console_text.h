// What the console shows of a run, byte for byte, with its CR LF line ends.
#pragma once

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
inline std::string summary(int parts, int lines, int fixed) {
  return "\r\n  Parts Found:     " + std::to_string(parts) +
         "\r\n  Lines Processed: " + std::to_string(lines) +
         "\r\n  Lines Fixed:     " + std::to_string(fixed) + "\r\n";
}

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
