// The Win32 host's own decisions, over the real system (under wine in the
// cross build).
#include "textio/win32/win32_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "textio/same_file.h"
#include "textio/system_error.h"
#include "textio/win32/win32_error.h"
#include "textio/win32/win32_mount.h"
#include "textio/win32/win32_utf8.h"
#include "win32_folder.h"

namespace textio {
namespace {

using win32_test::Folder;
using win32_test::read_file;
using win32_test::utf8;
using win32_test::write_file;

HandleInfo info_of(Win32Host& host, int handle) {
  HandleInfo info;
  EXPECT_EQ(host.query(handle, info), 0);
  return info;
}

TEST(Win32Host, AFileOnDiskIsRegularWithItsSizeAndTime) {
  Folder folder;
  write_file(folder / L"a.txt", "12345");
  Win32Host host;
  const int handle =
      host.open(utf8(folder / L"a.txt").c_str(), OpenFor::reading);
  ASSERT_GE(handle, 3);
  const HandleInfo info = info_of(host, handle);
  EXPECT_EQ(info.kind, HandleKind::regular);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.mount, Mount::direct);
  // After 2001 and before 2100, in nanoseconds since 1970.
  EXPECT_GT(info.modified_ns, 1000000000LL * 1000000000);
  EXPECT_LT(info.modified_ns, 4102444800LL * 1000000000);
  EXPECT_EQ(host.close(handle), 0);
}

// The files in `folder` whose names match `pattern`.
int files_matching(const Folder& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder / pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    ++count;
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return count;
}

// A temporary file of its own in the folder of temporary files (TMP), that
// reads back what was written, that nobody else may open, and that is gone
// at its close.
TEST(Win32Host, ATemporaryFileIsTheRunsOwnAndGoesAtItsClose) {
  Folder folder;
  const std::wstring tmp = folder.path() + L"\\";
  wchar_t before[MAX_PATH + 1] = {};
  const DWORD had = GetEnvironmentVariableW(L"TMP", before, MAX_PATH + 1);
  ASSERT_NE(SetEnvironmentVariableW(L"TMP", tmp.c_str()), 0);
  Win32Host host;
  const int first = host.open_temporary();
  const int second = host.open_temporary();
  SetEnvironmentVariableW(L"TMP", had > 0 ? before : nullptr);
  ASSERT_GE(first, 3);
  ASSERT_GE(second, 3);
  EXPECT_NE(first, second);
  EXPECT_EQ(files_matching(folder, L"Dot_Mend-*.tmp"), 2);
  EXPECT_EQ(info_of(host, first).kind, HandleKind::regular);
  EXPECT_EQ(host.write(first, "kept", 4), 4);
  EXPECT_EQ(host.seek(first, 0), 0);
  char back[8] = {};
  EXPECT_EQ(host.read(first, back, sizeof back), 4);
  EXPECT_EQ(std::string(back), "kept");
  // Share mode 0: no other open of it.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder / L"Dot_Mend-*.tmp").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  HANDLE other =
      CreateFileW((folder / found.cFileName).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  EXPECT_EQ(host.close(first), 0);
  EXPECT_EQ(host.close(second), 0);
  EXPECT_EQ(files_matching(folder, L"Dot_Mend-*.tmp"), 0);
}

TEST(Win32Host, TheNullDeviceIsACharacterDevice) {
  Win32Host host;
  const int handle = host.open("NUL", OpenFor::writing);
  ASSERT_GE(handle, 3);
  EXPECT_EQ(info_of(host, handle).kind, HandleKind::char_device);
  EXPECT_EQ(host.write(handle, "abc", 3), 3);
  EXPECT_EQ(host.close(handle), 0);
}

// A pipe's reader gets its data, then the end when the writer has gone,
// which Windows reports as a broken pipe.
TEST(Win32Host, ANamedPipeIsAPipeThatEndsWhenItsWriterCloses) {
  const std::wstring name =
      L"\\\\.\\pipe\\dot_mend_host_" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread writer([server] {
    ConnectNamedPipe(server, nullptr);
    DWORD put = 0;
    WriteFile(server, "data", 4, &put, nullptr);
    FlushFileBuffers(server);
    CloseHandle(server);
  });
  Win32Host host;
  const int handle = host.open(utf8(name).c_str(), OpenFor::reading);
  ASSERT_GE(handle, 3);
  EXPECT_EQ(info_of(host, handle).kind, HandleKind::pipe);
  // A read that waits longer than 20 s is cancelled: the test fails, and
  // does not hang.
  const HANDLE reader =
      OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  std::atomic<bool> done{false};
  std::thread watchdog([&done, reader] {
    for (int i = 0; i < 200 && !done; ++i) Sleep(100);
    if (!done) CancelSynchronousIo(reader);
  });
  char buffer[16];
  std::string got;
  for (std::ptrdiff_t n; (n = host.read(handle, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  done = true;
  watchdog.join();
  CloseHandle(reader);
  writer.join();
  EXPECT_EQ(got, "data");
  EXPECT_EQ(host.read(handle, buffer, sizeof buffer), 0);
  EXPECT_EQ(host.close(handle), 0);
}

// One file under other names is the same volume and file index.
TEST(Win32Host, OneFileUnderTwoNamesIsTheSameVolumeAndIndex) {
  Folder folder;
  write_file(folder / L"a.txt", "a");
  write_file(folder / L"b.txt", "b");
  SetCurrentDirectoryW(folder.path().c_str());
  Win32Host host;
  const int a = host.open("a.txt", OpenFor::reading);
  ASSERT_GE(a, 3);
  const HandleInfo first = info_of(host, a);
  for (const std::string& other :
       {std::string(".\\a.txt"), std::string("A.TXT"),
        utf8(folder / L"a.txt")}) {
    const int handle = host.open(other.c_str(), OpenFor::reading);
    ASSERT_GE(handle, 3) << other;
    const HandleInfo second = info_of(host, handle);
    EXPECT_EQ(second.device, first.device) << other;
    EXPECT_EQ(second.inode, first.inode) << other;
    host.close(handle);
  }
  const int b = host.open("b.txt", OpenFor::reading);
  ASSERT_GE(b, 3);
  EXPECT_NE(info_of(host, b).inode, first.inode);
  host.close(b);
  host.close(a);
  SetCurrentDirectoryW(L"C:\\");
}

// A file open for reading takes no writer, and one open for writing no
// second opener that would write; readers share.
TEST(Win32Host, ShareModesRefuseAWriterBesideAnyOtherOpen) {
  struct Case {
    OpenFor first;
    OpenFor second;
    bool refused;
  };
  const Case cases[] = {
      {OpenFor::reading, OpenFor::writing, true},
      {OpenFor::writing, OpenFor::reading, true},
      {OpenFor::writing, OpenFor::writing, true},
      {OpenFor::reading, OpenFor::reading, false},
  };
  Folder folder;
  write_file(folder / L"a.txt", "a");
  const std::string name = utf8(folder / L"a.txt");
  Win32Host host;
  for (const Case& c : cases) {
    const int first = host.open(name.c_str(), c.first);
    ASSERT_GE(first, 3);
    const int second = host.open(name.c_str(), c.second);
    if (c.refused) {
      EXPECT_EQ(second, -kSharingViolation);
    } else {
      EXPECT_GE(second, 3);
      host.close(second);
    }
    host.close(first);
  }
}

// The open for writing keeps what the file holds; empty() cuts it.
TEST(Win32Host, OpenForWritingKeepsTheFileUntilEmptied) {
  Folder folder;
  write_file(folder / L"a.txt", "old text");
  Win32Host host;
  const int handle =
      host.open(utf8(folder / L"a.txt").c_str(), OpenFor::writing);
  ASSERT_GE(handle, 3);
  EXPECT_EQ(read_file(folder / L"a.txt"), "old text");
  EXPECT_EQ(host.empty(handle), 0);
  EXPECT_EQ(host.write(handle, "new", 3), 3);
  EXPECT_EQ(host.close(handle), 0);
  EXPECT_EQ(read_file(folder / L"a.txt"), "new");
}

TEST(Win32Host, OpenFailuresAreErrnoValues) {
  Folder folder;
  Win32Host host;
  const std::string missing = utf8(folder / L"missing.txt");
  const std::string in_missing = utf8(folder / L"no\\a.txt");
  EXPECT_EQ(host.open(missing.c_str(), OpenFor::reading), -ENOENT);
  EXPECT_EQ(host.open(in_missing.c_str(), OpenFor::reading), -ENOENT);
  EXPECT_EQ(host.open(in_missing.c_str(), OpenFor::writing), -ENOENT);
  EXPECT_EQ(host.open(utf8(folder.path()).c_str(), OpenFor::reading), -EISDIR);
  EXPECT_EQ(host.open("\xff.txt", OpenFor::reading), -EILSEQ);
}

TEST(Win32Host, HandlesOutsideTheTableAreBad) {
  Win32Host host;
  char buffer[4];
  HandleInfo info;
  for (const int handle : {-1, 7, 16, 1000}) {
    EXPECT_EQ(host.read(handle, buffer, sizeof buffer), -EBADF) << handle;
    EXPECT_EQ(host.write(handle, "x", 1), -EBADF) << handle;
    EXPECT_EQ(host.query(handle, info), -EBADF) << handle;
    EXPECT_EQ(host.close(handle), -EBADF) << handle;
  }
}

TEST(Win32Host, TheCurrentDirectoryIsUtf8) {
  Folder folder;
  const std::wstring inner = folder / L"\x00e9t\x00e9";  // été
  ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
  SetCurrentDirectoryW(inner.c_str());
  Win32Host host;
  char directory[1024];
  EXPECT_EQ(host.current_directory(directory, sizeof directory), 0);
  EXPECT_EQ(std::string(directory), utf8(inner));
  char tiny[4];
  EXPECT_EQ(host.current_directory(tiny, sizeof tiny), -ERANGE);
  SetCurrentDirectoryW(L"C:\\");
}

// Full names as Windows forms them: drive letters and both slashes.
TEST(Win32Host, FullNamesAreFormedByTheSystem) {
  SetCurrentDirectoryW(L"C:\\windows");
  Win32Host host;
  EXPECT_EQ(host.full_name_length("C:\\a.txt"), 8);
  EXPECT_EQ(host.full_name_length("C:/x/../a.txt"), 8);
  EXPECT_EQ(host.full_name_length("a.txt"), 16);  // C:\windows\a.txt
  EXPECT_EQ(host.full_name_length(".\\a.txt"), 16);
  EXPECT_EQ(host.full_name_length(std::string(300, 'a')), 311);
  SetCurrentDirectoryW(L"C:\\");
}

TEST(Win32Host, Win32ErrorsBecomeErrnoValues) {
  struct Case {
    DWORD win32;
    int code;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, kSharingViolation},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NO_DATA, EPIPE},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_PIPE_NOT_CONNECTED, EPIPE},
      {ERROR_PIPE_BUSY, EBUSY},
      {ERROR_INVALID_NAME, EINVAL},
      {ERROR_USER_MAPPED_FILE, kMappedFile},
      {ERROR_CRC, EIO},
  };
  for (const Case& c : cases) EXPECT_EQ(errno_of(c.win32), c.code) << c.win32;
}

// The texts read as they do on Linux, not as the Windows C run-time words
// them.
TEST(Win32Host, ErrorTextsAreThoseOfLinux) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {ENOSPC, "No space left on device"},
      {EPIPE, "Broken pipe"},
      {ENOMEM, "Cannot allocate memory"},
      {ENAMETOOLONG, "File name too long"},
      {EISDIR, "Is a directory"},
      {EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(system_error_text(c.code), c.text) << c.code;
  }
}

// Every code that a Win32 error becomes has its text.
TEST(Win32Host, EveryErrnoValueOfTheHostHasAText) {
  for (DWORD win32 = 0; win32 < 2000; ++win32) {
    const int code = errno_of(win32);
    if (code == kSharingViolation) continue;  // worded by the streams
    EXPECT_STRNE(system_error_text(code), "Unknown error") << win32;
  }
  for (const int code : {EISDIR, ENOSYS, ERANGE, EMFILE}) {
    EXPECT_STRNE(system_error_text(code), "Unknown error") << code;
  }
}

TEST(Win32Host, NamesConvertBetweenUtf8AndUtf16) {
  wchar_t wide[8];
  EXPECT_EQ(to_utf16("\xc3\xa9t\xc3\xa9", wide, 8), 3);
  EXPECT_EQ(std::wstring(wide), L"\x00e9t\x00e9");
  EXPECT_EQ(to_utf16("", wide, 8), 0);
  EXPECT_EQ(to_utf16("12345678", wide, 8), -ENAMETOOLONG);
  EXPECT_EQ(to_utf16("\xc3", wide, 8), -EILSEQ);
  char narrow[8];
  EXPECT_EQ(to_utf8(L"\x00e9t\x00e9", 3, narrow, 8), 5);
  EXPECT_STREQ(narrow, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(to_utf8(L"\x00e9t\x00e9", 3, narrow, 5), -ERANGE);
}

// The standard handles as a Windows parent might hand them over, for the
// life of one test.
class StandardHandles {
 public:
  StandardHandles(HANDLE in, HANDLE out, HANDLE err)
      : saved_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
               GetStdHandle(STD_ERROR_HANDLE)} {
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
  }
  ~StandardHandles() {
    SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

 private:
  HANDLE saved_[3];
};

HANDLE duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

// One pipe under two handles (a copy, as "2>&1" gives) is one object; the
// other end, another pipe, two opens of the null device and two
// connections to one named pipe are objects of their own.
TEST(Win32Host, PipesAndDevicesAreTheSameOnlyAsTheSameObject) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE copy = duplicate(write_end);
  HANDLE other_read = nullptr;
  HANDLE other_write = nullptr;
  ASSERT_TRUE(CreatePipe(&other_read, &other_write, nullptr, 0));
  const std::wstring name =
      L"\\\\.\\pipe\\dot_mend_same_" + std::to_wstring(GetCurrentProcessId());
  HANDLE servers[2];
  for (HANDLE& server : servers) {
    server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                              2, 4096, 4096, 0, nullptr);
  }
  {
    const StandardHandles standard(read_end, write_end, copy);
    Win32Host host;
    const HandleInfo in = info_of(host, 0);
    const HandleInfo out = info_of(host, 1);
    const HandleInfo err = info_of(host, 2);
    EXPECT_EQ(out.kind, HandleKind::pipe);
    EXPECT_EQ(out.device, Win32Host::kObjectVolume);
    EXPECT_EQ(err.inode, out.inode) << "a copy of one handle";
    EXPECT_NE(in.inode, out.inode) << "the two ends of one pipe";

    const int null_a = host.open("NUL", OpenFor::reading);
    const int null_b = host.open("NUL", OpenFor::writing);
    const int pipe_a = host.open(utf8(name).c_str(), OpenFor::writing);
    const int pipe_b = host.open(utf8(name).c_str(), OpenFor::writing);
    ASSERT_GE(null_a, 3);
    ASSERT_GE(null_b, 3);
    ASSERT_GE(pipe_a, 3);
    ASSERT_GE(pipe_b, 3);
    const HandleInfo a = info_of(host, null_a);
    const HandleInfo b = info_of(host, null_b);
    const HandleInfo first = info_of(host, pipe_a);
    const HandleInfo second = info_of(host, pipe_b);
    EXPECT_EQ(a.kind, HandleKind::char_device);
    EXPECT_NE(a.inode, b.inode) << "two opens of NUL";
    EXPECT_NE(first.inode, second.inode) << "two connections to one pipe";
    EXPECT_NE(first.inode, out.inode);
    for (const int handle : {null_a, null_b, pipe_a, pipe_b}) {
      host.close(handle);
    }
    // A slot used again holds another object.
    const int again = host.open("NUL", OpenFor::reading);
    EXPECT_NE(info_of(host, again).inode, a.inode);
    host.close(again);
  }
  for (HANDLE handle : {read_end, write_end, copy, other_read, other_write,
                        servers[0], servers[1]}) {
    CloseHandle(handle);
  }
}

// Wine's own calls in ntdll between its handles and Linux descriptors.
using HandleToFd = LONG(CDECL*)(HANDLE, unsigned, int*, unsigned*);
using FdToHandle = LONG(CDECL*)(int, unsigned, unsigned, HANDLE*);

template <typename Call>
Call ntdll_call(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// The handle that wine makes from a Linux descriptor of `name`, as it makes
// the standard handles of a program that a Linux shell starts; nullptr when
// it cannot.
HANDLE handle_from_descriptor(const std::wstring& name) {
  const auto to_fd = ntdll_call<HandleToFd>("wine_server_handle_to_fd");
  const auto from_fd = ntdll_call<FdToHandle>("wine_server_fd_to_handle");
  if (to_fd == nullptr || from_fd == nullptr) return nullptr;
  HANDLE named = CreateFileW(name.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  int descriptor = -1;
  HANDLE made = nullptr;
  const bool done =
      named != INVALID_HANDLE_VALUE &&
      to_fd(named, GENERIC_WRITE, &descriptor, nullptr) == 0 &&
      from_fd(descriptor, GENERIC_WRITE | SYNCHRONIZE, 0, &made) == 0;
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return done ? made : nullptr;
}

// A standard handle that wine made from a shell's descriptor
// (">>in.txt"): GetFileInformationByHandle fails on it, and it is the file
// it shows all the same, by FileIdInfo; another file of its size is not.
// Windows makes no such handle.
TEST(Win32Host, AStandardHandleFromALinuxDescriptorIsTheFileItShows) {
  if (!under_wine()) GTEST_SKIP() << "a handle of wine's alone";
  Folder folder;
  write_file(folder / L"in.txt", "12345");
  write_file(folder / L"other.txt", "54321");
  HANDLE made = handle_from_descriptor(folder / L"in.txt");
  ASSERT_NE(made, nullptr);
  BY_HANDLE_FILE_INFORMATION file{};
  EXPECT_EQ(GetFileInformationByHandle(made, &file), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, made);
  Win32Host host;
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  const HandleInfo console = info_of(host, 1);
  EXPECT_EQ(console.kind, HandleKind::regular);
  EXPECT_EQ(console.size, 5u);
  const int input =
      host.open(utf8(folder / L"in.txt").c_str(), OpenFor::reading);
  const int other =
      host.open(utf8(folder / L"other.txt").c_str(), OpenFor::reading);
  ASSERT_GE(input, 3);
  ASSERT_GE(other, 3);
  EXPECT_TRUE(same_file(console, info_of(host, input)));
  EXPECT_FALSE(same_file(console, info_of(host, other)));
  host.close(other);
  host.close(input);
  CloseHandle(made);
}

// What a share mode refuses is found by the name all the same.
TEST(Win32Host, ANameIsQueriedPastTheShareModes) {
  Folder folder;
  write_file(folder / L"a.txt", "12345");
  const std::string name = utf8(folder / L"a.txt");
  Win32Host host;
  const int writer = host.open(name.c_str(), OpenFor::writing);
  ASSERT_GE(writer, 3);
  EXPECT_EQ(host.open(name.c_str(), OpenFor::reading), -kSharingViolation);
  HandleInfo by_name;
  EXPECT_EQ(host.query_name(name.c_str(), by_name), 0);
  const HandleInfo open = info_of(host, writer);
  EXPECT_EQ(by_name.kind, HandleKind::regular);
  EXPECT_EQ(by_name.device, open.device);
  EXPECT_EQ(by_name.inode, open.inode);
  EXPECT_EQ(host.query_name(utf8(folder / L"none.txt").c_str(), by_name),
            -ENOENT);
  host.close(writer);
}

// A pipe whose server disconnects ends a read, and fails a write as a
// broken pipe.
TEST(Win32Host, ADisconnectedPipeEndsAReadAndBreaksAWrite) {
  EXPECT_EQ(errno_of(ERROR_PIPE_NOT_CONNECTED), EPIPE);
  const std::wstring name =
      L"\\\\.\\pipe\\dot_mend_cut_" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  Win32Host host;
  const int reader = host.open(utf8(name).c_str(), OpenFor::reading);
  ASSERT_GE(reader, 3);
  DisconnectNamedPipe(server);
  char buffer[8];
  EXPECT_EQ(host.read(reader, buffer, sizeof buffer), 0);
  host.close(reader);
  CloseHandle(server);
}

// The child of the interrupt test, which is this program started again
// with DOT_MEND_INTERRUPT ("armed-length event") and DOT_MEND_INTERRUPT_FILE
// set: it writes 16 bytes into the file, arms the cut (or disarms it, for a
// length of -1) and calls the console's handler on a thread of its own, as
// the system would. Runs before main(); the test's own runs skip it.
int interrupt_child() {
  wchar_t armed_event[64];
  wchar_t file[1024];
  if (GetEnvironmentVariableW(L"DOT_MEND_INTERRUPT", armed_event, 64) == 0 ||
      GetEnvironmentVariableW(L"DOT_MEND_INTERRUPT_FILE", file, 1024) == 0) {
    return 0;
  }
  long long armed = 0;
  unsigned long event = 0;
  if (swscanf(armed_event, L"%lld %lu", &armed, &event) != 2) ExitProcess(2);
  static Win32Host host;
  const int handle = host.open(utf8(file).c_str(), OpenFor::writing);
  if (handle < 0 || host.write(handle, "0123456789abcdef", 16) != 16) {
    ExitProcess(3);
  }
  host.truncate_on_interrupt(armed < 0 ? -1 : handle,
                             static_cast<std::uint64_t>(armed));
  std::thread system([event] { Win32Host::console_event(event); });
  system.join();
  // The handler left the event to the next handler.
  ExitProcess(0);
}
const int child_ran = interrupt_child();

// Runs the child for one case; gives its exit code.
DWORD run_interrupt_child(const std::wstring& file, long long armed,
                          unsigned long event) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring armed_event =
      std::to_wstring(armed) + L" " + std::to_wstring(event);
  SetEnvironmentVariableW(L"DOT_MEND_INTERRUPT", armed_event.c_str());
  SetEnvironmentVariableW(L"DOT_MEND_INTERRUPT_FILE", file.c_str());
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process);
  SetEnvironmentVariableW(L"DOT_MEND_INTERRUPT", nullptr);
  SetEnvironmentVariableW(L"DOT_MEND_INTERRUPT_FILE", nullptr);
  if (started == 0) return static_cast<DWORD>(-1);
  // A child that the handler left hanging is ended, with its status.
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, STILL_ACTIVE);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// SetConsoleCtrlHandler and HandlerRoutine: the system calls the handler on
// a thread of its own for Ctrl-C, Ctrl-Break and the console's close. The
// handler cuts the armed file and ends the process with
// STATUS_CONTROL_C_EXIT, the status that Windows' default handler gives (it
// calls ExitProcess; learn.microsoft.com/windows/console/handlerroutine and
// /console-control-handlers); wine's default handler exits with 0 instead.
// Wine without a console sends no Ctrl-C, so the handler is called here in
// a child on a thread of the child's own, as the system would call it.
TEST(Win32Host, AnInterruptCutsTheArmedFileAndEndsTheProcessAsInterrupted) {
  struct Case {
    long long armed;  // -1: disarmed
    unsigned long event;
    std::uint64_t length;  // afterwards
    DWORD status;
  };
  const DWORD interrupted = Win32Host::kInterruptedStatus;
  const Case cases[] = {
      {10, CTRL_C_EVENT, 10, interrupted},
      {20, CTRL_BREAK_EVENT, 16, interrupted},
      {4, CTRL_CLOSE_EVENT, 4, interrupted},
      {2, CTRL_LOGOFF_EVENT, 16, 0},
      {-1, CTRL_C_EVENT, 16, interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.armed) + " " + std::to_string(c.event));
    Folder folder;
    EXPECT_EQ(run_interrupt_child(folder / L"out.txt", c.armed, c.event),
              c.status);
    EXPECT_EQ(read_file(folder / L"out.txt"),
              std::string("0123456789abcdef").substr(0, c.length));
  }
}

// Arguments keep a lone surrogate as its own three bytes, which no open
// takes; whole sequences are told from cut ones.
TEST(Win32Host, ALoneSurrogateKeepsAFormThatNoNameHas) {
  char narrow[16];
  EXPECT_EQ(to_utf8(L"a\xd800", 2, narrow, sizeof narrow), -EILSEQ);
  EXPECT_EQ(to_argument_utf8(L"a\xd800", 2, narrow, sizeof narrow), 4);
  EXPECT_STREQ(narrow, "a\xed\xa0\x80");
  EXPECT_EQ(to_argument_utf8(L"\xd83d\xde00", 2, narrow, sizeof narrow), 4);
  EXPECT_STREQ(narrow, "\xf0\x9f\x98\x80");
  wchar_t wide[8];
  EXPECT_EQ(to_utf16("a\xed\xa0\x80", wide, 8), -EILSEQ);
  Win32Host host;
  EXPECT_EQ(host.open("a\xed\xa0\x80.txt", OpenFor::reading), -EILSEQ);
  EXPECT_EQ(whole_utf8("ab", 2), 2u);
  EXPECT_EQ(whole_utf8("a\xd0", 2), 1u);
  EXPECT_EQ(whole_utf8("a\xd0\xbf", 3), 3u);
  EXPECT_EQ(whole_utf8("a\xf0\x9f\x98", 4), 1u);
  EXPECT_EQ(whole_utf8("\xf0\x9f\x98\x80", 4), 4u);
}

}  // namespace
}  // namespace textio
