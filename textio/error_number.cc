#include "textio/error_number.h"

#include <cerrno>
#include <cstring>

namespace textio {

const char* error_text(const ErrorNumber& error) {
  switch (error.cause) {
    case Cause::none:
      return "No error";
    case Cause::no_name:
      return "No file name given";
    case Cause::name_too_long:
      return std::strerror(ENAMETOOLONG);
    case Cause::no_such_file:
      return std::strerror(ENOENT);
    case Cause::sharing_conflict:
      return "File is already open in this program";
    case Cause::no_memory:
      return std::strerror(ENOMEM);
    case Cause::system_call:
      return std::strerror(error.code);
  }
  return "Unknown error";
}

}  // namespace textio
