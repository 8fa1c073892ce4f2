// The command line: the two file names, the switch, and the usage text.
#pragma once

#include <optional>

#include "textio/text_output.h"

namespace app {

// The one switch that a run may have: only as the third argument, and only
// when there is no fourth. -debug traces the repair; -verify proves it with
// each block's own size and CRC.
enum class Switch { none, debug, verify };

struct Options {
  const char* input = nullptr;   // argv[1], file_to_fix
  const char* output = nullptr;  // argv[2], output_file
  Switch option = Switch::none;
};

// nullopt when there are fewer than two file names (the usage error).
std::optional<Options> parse_command_line(int argc, const char* const* argv);

// The two lines that a command line without two file names gets.
void print_usage(textio::OutputStream& out);

}  // namespace app
