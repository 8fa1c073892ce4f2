// The text of a system error code, as the host words it.
#pragma once

namespace textio {

// The report's text for an errno value that the host gave.
const char* system_error_text(int code);

}  // namespace textio
