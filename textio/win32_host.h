// The real system, through the Win32 calls. The streams' small int handles
// index a table of Win32 handles, where 0, 1 and 2 are the standard handles.
#pragma once

#include <cstddef>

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
  int empty(int handle) override;
  int seek(int handle, std::uint64_t offset) override;
  int cut(int handle, std::uint64_t length) override;
  int current_directory(char* buffer, std::size_t size) override;
  std::ptrdiff_t full_name_length(std::string_view name) override;
  int open_standard_handles() override;

 private:
  // The Win32 handle behind `handle`, or nullptr when none is open there.
  void* system_handle(int handle) const;

  // The three standard handles and the run's input and output, with room.
  static constexpr int kHandles = 16;
  // The longest name that the host converts, in UTF-16 units with the zero.
  static constexpr std::size_t kWideName = 1024;
  static constexpr std::size_t kWideDirectory = 32768;

  void* handles_[kHandles] = {};
  // Room for conversions, here rather than on the stack.
  wchar_t wide_[kWideDirectory];
};

}  // namespace textio
