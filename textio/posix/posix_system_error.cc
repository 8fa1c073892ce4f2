/*
 * Turns errno values into text through the C library.
 */
#include <cstring>

#include "textio/system_error.h"

namespace textio {

// A later strerror call may overwrite the returned text.
const char* system_error_text(int code) { return std::strerror(code); }

}  // namespace textio
