#pragma once
// Reading the process table from /proc. A process that ends while it is read is left out;
// any other failure (no descriptor left, ...) fails the whole read, so a caller never takes
// a table it could not read for one without its processes.

#include <dirent.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace velmora::platform::proc_table {

// Fields of /proc/PID/stat after the command name.
struct Stat {
  char state = '?';
  int ppid = 0;
  int session = -1;
};

// kNotFound: the process is gone.
Result<Stat> readStat(int pid);
// kNotFound: gone or a zombie.
Result<ProcessInfo> readInfo(int pid);
// The executable's base name as list() reports it: from exe, else from comm. kNotFound: gone.
Result<std::string> readExeName(int pid);

// One process directory of /proc: its id and the inode that stands for this process (a
// new process under a reused id gets a new one).
struct Entry {
  int pid = 0;
  ino_t inode = 0;
};
// Every process directory of /proc, in table order.
Result<std::vector<Entry>> entries();

// The records of the processes for which want(pid) is true.
Result<std::vector<ProcessInfo>> scan(const std::function<Result<bool>(int pid)>& want);

// The POSIX NamedWatch: the table's process directories are listed on every call, but a
// process's image is read again only when its directory is new (a new process, or a new
// one under a reused id) or on every kRefreshEvery-th call.
class Watch final : public NamedWatch {
 public:
  static constexpr int kRefreshEvery = 10;
  explicit Watch(std::vector<std::string> names) : names_(std::move(names)) {}
  Result<std::vector<ProcessInfo>> list() override;
  Result<std::vector<ProcessInfo>> recheck() override;

 private:
  bool matches(const std::string& name) const;
  // The record of a process seen as e, when it still runs under a name; kNotFound when not.
  Result<ProcessInfo> named(const Entry& e) const;

  struct Seen {
    ino_t inode = 0;
    bool named = false;  // its image has one of the names
  };
  std::vector<std::string> names_;
  std::unordered_map<int, Seen> seen_;
  std::vector<Entry> named_;  // what the last call returned
  int calls_ = 0;
};

}  // namespace velmora::platform::proc_table
