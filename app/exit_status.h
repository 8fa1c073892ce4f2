// The exit statuses that scripts rely on.
#pragma once

namespace app {

enum class ExitStatus : int {
  ok = 0,             // the pass ran over the whole input
  open_failed = 11,   // a file could not be opened
  read_failed = 12,   // the input could not be read to its end
  write_failed = 13,  // the output could not be written or closed
  check_failed = 14,  // a block failed its check (the switch -verify)
  usage = 30,         // fewer than two file names
};

}  // namespace app
