#pragma once
// Reading the process table from /proc. A process that ends while it is read is left out;
// any other failure (no descriptor left, ...) fails the whole read, so a caller never takes
// a table it could not read for one without its processes.

#include <dirent.h>

#include <functional>
#include <string>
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

}  // namespace velmora::platform::proc_table
