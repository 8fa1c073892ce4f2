// The real system, through the POSIX calls.
#pragma once

#include "textio/host.h"

namespace textio {

class PosixHost final : public Host {
 public:
  int open(const char* name, OpenFor access) override;
  std::ptrdiff_t read(int handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int query(int handle, HandleInfo& info) override;
  int empty(int handle) override;
  int seek(int handle, std::uint64_t offset) override;
  int truncate(int handle, std::uint64_t length) override;
  int current_directory(char* buffer, std::size_t size) override;
  int open_standard_handles() override;
  void truncate_on_interrupt(int handle, std::uint64_t length) override;
  int open_temporary() override;
  int grow_pipe(int handle, std::size_t size) override;

 private:
  int created_ = -1;  // the handle whose open made its file, while open
  char branch_name_[4096] = {};  // a pool's name of its branch file
};

}  // namespace textio
