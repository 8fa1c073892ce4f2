// An in-memory host for the tests: files by exact name, reads split at will,
// and any call made to fail or to fall short.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "textio/host.h"

namespace testing_host {

using textio::HandleKind;

enum class Call {
  open,
  read,
  write,
  close,
  query,
  empty,
  current_directory,
  standard_handles,
  seek,
  truncate,
  open_temporary,
  grow_pipe
};
constexpr std::size_t kCallKinds = 12;

struct FakeFile {
  std::string data;
  HandleKind kind = HandleKind::regular;
  std::uint64_t inode = 0;
  bool read_only = false;
  bool temporary = false;  // made by open_temporary(), without a name
};

class FakeHost final : public textio::Host {
 public:
  // Handles 0, 1 and 2 are standard input, output and error. A close of a
  // handle that is not open is a fault of the code under test: it ends the
  // test program at once, naming the handle.
  explicit FakeHost(HandleKind stdout_kind = HandleKind::pipe,
                    HandleKind stderr_kind = HandleKind::pipe,
                    HandleKind stdin_kind = HandleKind::pipe);

  FakeFile& add_file(const std::string& name, std::string data,
                     HandleKind kind = HandleKind::regular);
  // Another name for the same file, as a hard or symbolic link gives.
  void link(const std::string& existing, const std::string& alias);
  // A name for the file of a standard handle, as /dev/stdin is.
  void link_console(int handle, const std::string& alias);
  bool exists(const std::string& name) const;
  const std::string& contents(const std::string& name) const;
  const std::string& standard_output() const { return console_[1]->data; }
  const std::string& standard_error() const { return console_[2]->data; }

  // Opens of this name fail with this error.
  void refuse(const std::string& name, int error) { refused_[name] = error; }
  // The n-th call (from 1) of this kind fails with `error`.
  void fail(Call call, int n, int error = 5 /* EIO */);
  // The n-th write takes only `accepted` bytes.
  void shorten_write(int n, std::size_t accepted);
  // The most bytes that a read of `requested` bytes gives; unset: all.
  std::function<std::size_t(std::size_t requested)> read_limit;
  int calls(Call call) const { return calls_[static_cast<std::size_t>(call)]; }
  int open_handles() const { return static_cast<int>(handles_.size()) - 3; }
  // Called before each seek, to change a file under the run.
  std::function<void()> before_seek;
  // The size of every write that reached a handle, in order.
  std::vector<std::pair<int, std::size_t>> write_log;
  // The pipe sizes that the run asked for, by handle.
  std::vector<std::pair<int, std::size_t>> pipe_sizes;
  // Every call in order with its handle: the one it was made on, or for an
  // open the one it gave (negative when it failed); -1 for the others.
  std::vector<std::pair<Call, int>> call_log;
  std::string directory = "/home/user";
  // What an interrupt would leave of each file that the run writes, with
  // the cut that truncate_on_interrupt() armed: the file's bytes after every
  // write or cut of a handle above 2, in order, when this is set.
  bool record_interrupts = false;
  std::vector<std::pair<int, std::string>> interrupted;
  // The file's whole bytes at each of those points, before the cut.
  std::vector<std::string> interrupted_whole;
  // The handle and length that an interrupt would cut now; -1: none.
  int armed_handle() const { return armed_handle_; }
  // open_temporary() fails with this error; 0: it gives a new empty file.
  int temporary_error = 0;
  // The most bytes that a temporary file held at any time.
  std::size_t largest_temporary = 0;
  int temporaries_opened = 0;

  int open(const char* name, textio::OpenFor access) override;
  std::ptrdiff_t read(int handle, char* buffer, std::size_t size) override;
  std::ptrdiff_t write(int handle, const char* data, std::size_t size) override;
  int close(int handle) override;
  int query(int handle, textio::HandleInfo& info) override;
  int empty(int handle) override;
  int seek(int handle, std::uint64_t offset) override;
  int truncate(int handle, std::uint64_t length) override;
  int current_directory(char* buffer, std::size_t size) override;
  int open_standard_handles() override;
  void truncate_on_interrupt(int handle, std::uint64_t length) override;
  int open_temporary() override;
  // Records the size asked for in pipe_sizes; a pipe keeps its data as it
  // is, as a real pipe does whatever its size.
  int grow_pipe(int handle, std::size_t size) override;

 private:
  void record_interrupt(int handle);
  struct Handle {
    std::shared_ptr<FakeFile> file;
    std::size_t position = 0;
  };
  // Counts and logs the call; gives the error it is to fail with, or 0.
  int fault(Call call, int handle = -1);
  int opened(int handle);

  std::map<std::string, std::shared_ptr<FakeFile>> files_;
  std::map<int, Handle> handles_;
  std::array<std::shared_ptr<FakeFile>, 3> console_;
  std::map<std::string, int> refused_;
  std::array<int, kCallKinds> calls_{};
  std::array<std::map<int, int>, kCallKinds> faults_;
  std::map<int, std::size_t> short_writes_;
  std::uint64_t next_inode_ = 100;
  int next_handle_ = 3;
  int armed_handle_ = -1;
  std::uint64_t armed_length_ = 0;
};

}  // namespace testing_host
