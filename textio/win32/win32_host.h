// The real system, through the Win32 calls. The streams' small int handles
// index a table of Win32 handles, where 0, 1 and 2 are the standard handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/host.h"

namespace textio {

class Win32Host final : public Host {
 public:
  Win32Host();
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  int open(const char* name, OpenFor access) override;
  std::ptrdiff_t read(int handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int query(int handle, HandleInfo& info) override;
  int query_name(const char* name, HandleInfo& info) override;
  int empty(int handle) override;
  int seek(int handle, std::uint64_t offset) override;
  int truncate(int handle, std::uint64_t length) override;
  int current_directory(char* buffer, std::size_t size) override;
  std::ptrdiff_t full_name_length(std::string_view name) override;
  int open_standard_handles() override;
  void truncate_on_interrupt(int handle, std::uint64_t length) override;
  int open_temporary() override;
  // grow_pipe() keeps the default: a Windows pipe's buffer is the size
  // that its maker asked CreatePipe or CreateNamedPipe for, and no call
  // changes it afterwards.

  // The console's handler that truncate_on_interrupt() installs, which the
  // system calls on a thread of its own: on Ctrl-C, Ctrl-Break and the
  // console's close it truncates the armed file and ends the process with
  // kInterruptedStatus; any other event it leaves to the next handler
  // (FALSE). Tests call it the same way.
  static int console_event(unsigned long event);

  // STATUS_CONTROL_C_EXIT, the status of a program that an interrupt ended.
  static constexpr unsigned kInterruptedStatus = 0xC000013A;

  // The "volume" of every handle that is no file on a disk: its "index"
  // tells one pipe or device object from another. Beyond any volume serial
  // number, which has 32 bits.
  static constexpr std::uint64_t kObjectVolume = std::uint64_t{1} << 32;
  // Under wine, the "volume" of a file on a Linux mount is the mount's
  // device number beside this bit; a file whose mount wine cannot name
  // has the volume kUnnamedMount.
  static constexpr std::uint64_t kUnixDevice = std::uint64_t{1} << 48;
  static constexpr std::uint64_t kUnnamedMount = std::uint64_t{1} << 49;

 private:
  // What the host keeps of one handle.
  struct Slot {
    void* handle = nullptr;    // nullptr when none is open here
    unsigned long type = 0;    // GetFileType()
    bool console = false;      // a console screen, written as UTF-16
    std::uint64_t object = 0;  // the object's number, 0 until queried
    char pending[4] = {};      // a UTF-8 sequence that a write cut
    std::size_t pending_size = 0;
  };

  // The Win32 handle behind `handle`, or nullptr when none is open there.
  void* system_handle(int handle) const;
  int take_slot(void* handle);
  std::uint64_t object_number(int handle);
  std::ptrdiff_t write_console(Slot& slot, const char* data, std::size_t size);
  bool write_wide(Slot& slot, const char* data, std::size_t size);

  // The three standard handles and the run's input and output, with space to
  // spare.
  static constexpr int kHandles = 16;
  // The longest name that the host converts, in UTF-16 units with the zero.
  static constexpr std::size_t kWideName = 1024;
  static constexpr std::size_t kWideDirectory = 32768;

  Slot slots_[kHandles];
  std::uint64_t last_object_ = 0;
  // Space for conversions, here rather than on the stack.
  wchar_t wide_[kWideDirectory];
};

}  // namespace textio
