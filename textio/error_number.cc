/*
 * Turns the cause recorded for a failed operation into one line of text, taking the system's own
 * wording where an errno value fits.
 */
#include "textio/error_number.h"

#include <cerrno>

#include "textio/system_error.h"

namespace textio {

const char* error_text(const ErrorNumber& error) {
  // Without a default, a compiler can warn about a Cause that has no text here.
  switch (error.cause) {
    case Cause::none:
      return "No error";
    case Cause::no_name:
      return "No file name given";
    case Cause::name_too_long:
      return system_error_text(ENAMETOOLONG);
    case Cause::no_such_file:
      return system_error_text(ENOENT);
    case Cause::sharing_conflict:
      return "File is already open in this program";
    case Cause::held_elsewhere:
      return "File is open in another program";
    case Cause::no_memory:
      return system_error_text(ENOMEM);
    case Cause::system_call:
      return system_error_text(error.code);
  }
  return "Unknown error";
}

}  // namespace textio
