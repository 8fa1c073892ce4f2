#include "textio/win32/win32_mount.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "textio/win32/win32_utf8.h"

namespace textio {
namespace {

// Wine's own calls in kernel32: a name of Windows as Linux's name, and back;
// each gives a name on the process heap.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
using DosNameOf = wchar_t*(CDECL*)(const char*);

FARPROC kernel32_call(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

template <typename Call>
Call wine_call(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void (*)()>(kernel32_call(name)));
}

// A name that wine put on the process heap, given back at the end.
template <typename Char>
class HeapName {
 public:
  explicit HeapName(Char* text) : text_(text) {}
  HeapName(const HeapName&) = delete;
  HeapName& operator=(const HeapName&) = delete;
  ~HeapName() {
    if (text_ != nullptr) HeapFree(GetProcessHeap(), 0, text_);
  }
  Char* get() const { return text_; }

 private:
  Char* text_;
};

// The mount that holds a path: the longest mount point above it, and of
// two on one point the later, which is mounted over the other.
struct Best {
  std::size_t length = 0;
  bool found = false;
  UnixMount mount;
};

// The next field of a line parted by blanks.
std::string_view next_field(std::string_view& rest) {
  const std::size_t end = rest.find(' ');
  const std::string_view field = rest.substr(0, end);
  rest =
      end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return field;
}

// A mount point with its octal escapes (\040 for a blank) undone, or an
// empty view when it does not fit.
std::string_view unescaped(std::string_view field, char* out,
                           std::size_t size) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (length == size) return {};
    char c = field[i];
    if (c == '\\' && i + 3 < field.size()) {
      c = static_cast<char>(((field[i + 1] - '0') << 6) |
                            ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    }
    out[length++] = c;
  }
  return {out, length};
}

bool holds(std::string_view point, std::string_view path) {
  if (point == "/") return true;
  return path.starts_with(point) &&
         (path.size() == point.size() || path[point.size()] == '/');
}

// "major:minor" as one number; each part as Linux's kernel keeps it.
std::uint64_t device_number(std::string_view field) {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t* part = &major;
  for (const char c : field) {
    if (c == ':') {
      part = &minor;
    } else {
      *part = *part * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return (major << 20) | minor;
}

// Overlay and FUSE mounts show files of other file systems, as on Linux.
Mount mount_kind(std::string_view type) {
  return type == "overlay" || type.starts_with("fuse") ? Mount::stacked
                                                       : Mount::direct;
}

// One line of the table: "id parent major:minor root point options
// [optional fields] - type source options".
void take_line(std::string_view line, std::string_view path, Best& best) {
  next_field(line);
  next_field(line);
  const std::string_view device = next_field(line);
  next_field(line);
  char space[4096];
  const std::string_view point =
      unescaped(next_field(line), space, sizeof space);
  if (point.empty() || !holds(point, path) || point.size() < best.length) {
    return;
  }
  while (!line.empty() && next_field(line) != "-") {
  }
  best.length = point.size();
  best.found = true;
  best.mount = UnixMount{device_number(device), mount_kind(next_field(line))};
}

// Reads the table of mounts line by line; a line longer than the buffer
// holds a mount point longer than any name the host converts.
bool find_mount(HANDLE table, std::string_view path, Best& best) {
  char chunk[4096];
  char line[4096];
  std::size_t used = 0;
  bool overlong = false;
  for (;;) {
    DWORD got = 0;
    if (ReadFile(table, chunk, sizeof chunk, &got, nullptr) == 0) return false;
    if (got == 0) return best.found;
    for (DWORD i = 0; i < got; ++i) {
      if (chunk[i] != '\n') {
        if (used < sizeof line) {
          line[used++] = chunk[i];
        } else {
          overlong = true;
        }
        continue;
      }
      if (!overlong) take_line({line, used}, path, best);
      used = 0;
      overlong = false;
    }
  }
}

// Wine names a file of a drive by the drive's link in the prefix
// ("<prefix>/dosdevices/c:/..."), which it follows itself only to "/". The
// length of the name up to the end of the link, or npos.
std::size_t drive_link_end(std::string_view path) {
  const std::size_t at = path.find("/dosdevices/");
  if (at == std::string_view::npos) return std::string_view::npos;
  const std::size_t end = at + 14;  // past "/dosdevices/" and "c:"
  const bool drive = path.size() >= end && path[end - 1] == ':' &&
                     (path.size() == end || path[end] == '/');
  return drive ? end : std::string_view::npos;
}

// Which file a Win32 name opens, the name's links followed by the system.
bool file_id_at(const wchar_t* name, FILE_ID_INFO& id) {
  HANDLE handle = CreateFileW(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known =
      GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  CloseHandle(handle);
  return known;
}

// A Linux name as the Win32 name that opens it as Linux would, links and
// ".." followed by the system ("\\?\unix" and the name).
bool unix_as_win32(std::string_view unix_name, const wchar_t* tail,
                   wchar_t* out, std::size_t size) {
  constexpr std::wstring_view kUnix = L"\\\\?\\unix";
  const int length = to_utf16(unix_name, out + kUnix.size(),
                              size - kUnix.size() - std::wcslen(tail));
  if (length < 0) return false;
  kUnix.copy(out, kUnix.size());
  std::wcscpy(out + kUnix.size() + length, tail);
  return true;
}

// The Linux name of the folder that a drive's link leads to. Its parent is
// the link's "..", which wine names through a drive that leads it no
// further (Z:); the folder is the entry of that parent that is the same
// folder as the link's.
bool follow_drive_link(std::string_view link, char* out, std::size_t size) {
  const auto unix_name_of = wine_call<UnixNameOf>("wine_get_unix_file_name");
  wchar_t name[1024];
  FILE_ID_INFO target{};
  if (!unix_as_win32(link, L"", name, 1024) || !file_id_at(name, target) ||
      !unix_as_win32(link, L"/..", name, 1024)) {
    return false;
  }
  HANDLE parent = CreateFileW(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return false;
  wchar_t folder[1024];
  DWORD length = GetFinalPathNameByHandleW(parent, folder, 1000, 0);
  CloseHandle(parent);
  if (length == 0 || length >= 1000) return false;
  if (folder[length - 1] != L'\\') folder[length++] = L'\\';
  folder[length] = L'*';
  folder[length + 1] = L'\0';
  WIN32_FIND_DATAW entry{};
  HANDLE list = FindFirstFileW(folder, &entry);
  if (list == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::wstring_view entry_name = entry.cFileName;
    // Not a link that leads to the folder: its name is not the folder's.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        entry_name == L"." || entry_name == L".." ||
        length + entry_name.size() + 1 > 1024) {
      continue;
    }
    entry_name.copy(folder + length, entry_name.size());
    folder[length + entry_name.size()] = L'\0';
    FILE_ID_INFO id{};
    found = file_id_at(folder, id) && std::memcmp(&id, &target, sizeof id) == 0;
  } while (!found && FindNextFileW(list, &entry) != 0);
  FindClose(list);
  if (!found) return false;
  const HeapName<char> followed(unix_name_of(folder));
  if (followed.get() == nullptr) return false;
  const std::string_view text = followed.get();
  if (drive_link_end(text) != std::string_view::npos || text.size() >= size) {
    return false;
  }
  text.copy(out, text.size());
  out[text.size()] = '\0';
  return true;
}

// The Linux name of a file that wine names by `path`, a drive's link
// followed, into `out`.
bool followed_name(std::string_view path, char* out, std::size_t size) {
  const std::size_t end = drive_link_end(path);
  if (end == std::string_view::npos) {
    if (path.size() >= size) return false;
    path.copy(out, path.size());
    out[path.size()] = '\0';
    return true;
  }
  if (!follow_drive_link(path.substr(0, end), out, size)) return false;
  const std::size_t folder = std::strlen(out);
  const std::string_view rest = path.substr(end);
  if (folder + rest.size() >= size) return false;
  rest.copy(out + folder, rest.size());
  out[folder + rest.size()] = '\0';
  return true;
}

}  // namespace

bool under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr &&
           GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// The file's name as wine keeps it, in Linux's form, against the table of
// mounts of the process (which wine's server opens, in the same mounts).
bool unix_mount_of(void* handle, UnixMount& found) {
  const auto unix_name_of = wine_call<UnixNameOf>("wine_get_unix_file_name");
  const auto dos_name_of = wine_call<DosNameOf>("wine_get_dos_file_name");
  if (unix_name_of == nullptr || dos_name_of == nullptr) return false;
  wchar_t name[1024];
  const DWORD length =
      GetFinalPathNameByHandleW(handle, name, 1024, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 1024) return false;
  const HeapName<char> path(unix_name_of(name));
  const HeapName<wchar_t> table_name(dos_name_of("/proc/self/mountinfo"));
  char followed[4096];
  if (path.get() == nullptr || table_name.get() == nullptr ||
      !followed_name(path.get(), followed, sizeof followed)) {
    return false;
  }
  HANDLE table = CreateFileW(table_name.get(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (table == INVALID_HANDLE_VALUE) return false;
  Best best;
  const bool read = find_mount(table, followed, best);
  CloseHandle(table);
  if (!read) return false;
  found = best.mount;
  return true;
}

}  // namespace textio
