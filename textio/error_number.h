// Why the last failed stream operation failed, for the one-line report.
#pragma once

namespace textio {

enum class Cause {
  none,
  no_name,
  name_too_long,
  no_such_file,
  sharing_conflict,  // with this program's own streams or console
  held_elsewhere,    // a share mode of another program refuses the open
  no_memory,
  system_call,  // with the system's error code
};

struct ErrorNumber {
  Cause cause = Cause::none;
  int code = 0;  // errno, for Cause::system_call

  void set(Cause why, int system_code = 0) {
    cause = why;
    code = system_code;
  }
};

// The text of the report: the host's own where it has one.
const char* error_text(const ErrorNumber& error);

}  // namespace textio
