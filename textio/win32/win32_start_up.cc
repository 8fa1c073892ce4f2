#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "textio/start_up.h"
#include "textio/win32/win32_host.h"
#include "textio/win32/win32_utf8.h"

namespace textio {
namespace {

// A command line holds at most 32767 UTF-16 units; as UTF-8 each takes at
// most 3 bytes, and each argument one more for its zero.
constexpr std::size_t kLineUnits = 32768;
constexpr std::size_t kMaxArgs = kLineUnits / 2;
char text[4 * kLineUnits];
const char* args[kMaxArgs + 1];

// The arguments as the wide command line gives them, in UTF-8: the narrow
// argv holds them in the ANSI code page, where most names do not fit. A
// surrogate without its pair keeps a form of its own, which every open
// refuses.
int utf8_arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return -1;
  std::size_t used = 0;
  int kept = 0;
  for (; kept < count && kept < static_cast<int>(kMaxArgs); ++kept) {
    const int bytes = to_argument_utf8(
        wide[kept], static_cast<std::size_t>(lstrlenW(wide[kept])), text + used,
        sizeof text - used);
    if (bytes < 0) break;
    args[kept] = text + used;
    used += static_cast<std::size_t>(bytes) + 1;
  }
  LocalFree(wide);
  args[kept] = nullptr;
  return kept;
}

}  // namespace

// From the start, Ctrl-C, Ctrl-Break and the console's close end the
// process at once with STATUS_CONTROL_C_EXIT, as Windows' default handler
// does (wine's exits with 0), without writing out what the streams hold.
StartUp start_up(int argc, char** argv) {
  static Win32Host host;
  host.truncate_on_interrupt(-1, 0);
  const int count = utf8_arguments();
  if (count < 0) return {host, argc, argv};
  return {host, count, args};
}

}  // namespace textio
