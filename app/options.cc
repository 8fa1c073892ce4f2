#include "app/options.h"

#include "app/ascii_case.h"

namespace app {
namespace {

// A switch is known in any letter case; anything else is no switch.
Switch switch_named(const char* word) {
  if (equals_folded(word, "-debug")) return Switch::debug;
  if (equals_folded(word, "-verify")) return Switch::verify;
  return Switch::none;
}

}  // namespace

std::optional<Options> parse_command_line(int argc, const char* const* argv) {
  if (argc < 3) return std::nullopt;
  Options options;
  options.input = argv[1];
  options.output = argv[2];
  // A file may be named like a switch, and an argument too many turns the
  // switch off rather than being taken for a file.
  if (argc == 4) options.option = switch_named(argv[3]);
  return options;
}

void print_usage(textio::OutputStream& out) {
  out.write("\nError - Syntax error in entry");
  out.write("\n      - Dot_Mend file_to_fix output_file [-debug]");
}

}  // namespace app
