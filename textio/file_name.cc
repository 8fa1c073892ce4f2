/*
 * Forms absolute names purely as text, without asking the file system, so symbolic links are not
 * followed. full_name() feeds the directory and then the name through add_path(), which splits at
 * '/', and add_segment() edits the one output buffer in place. The root is an empty result until
 * the very end.
 */
#include "textio/file_name.h"

namespace textio {
namespace {

bool is_trailing_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Adds one path segment to the folded name in out[0, length).
bool add_segment(std::string_view segment, char* out, std::size_t size,
                 std::size_t& length) {
  if (segment.empty() || segment == ".") return true;
  if (segment == "..") {
    while (length > 0 && out[length - 1] != '/') --length;
    if (length > 0) --length;  // the '/' before the dropped segment
    return true;
  }
  // The sum must stay below size to leave the zero byte its place: with size 10, "/home" plus
  // "/user" makes 10 and is refused.
  if (length + 1 + segment.size() >= size) return false;
  out[length++] = '/';
  for (const char c : segment) out[length++] = c;
  return true;
}

bool add_path(std::string_view path, char* out, std::size_t size,
              std::size_t& length) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (!add_segment(segment, out, size, length)) return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

std::string_view strip_trailing_space(std::string_view name) {
  while (!name.empty() && is_trailing_space(name.back())) name.remove_suffix(1);
  return name;
}

std::size_t full_name(std::string_view name, std::string_view directory,
                      char* out, std::size_t size) {
  // The root's '/' and the zero byte are written below without a check, so two bytes are the
  // least.
  if (size < 2) return 0;
  std::size_t length = 0;
  const bool relative = name.empty() || name.front() != '/';
  if (relative && !add_path(directory, out, size, length)) return 0;
  if (!add_path(name, out, size, length)) return 0;
  if (length == 0) out[length++] = '/';
  out[length] = '\0';
  return length;
}

}  // namespace textio
