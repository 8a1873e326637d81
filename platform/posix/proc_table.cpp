/*
 * Reads the process table from /proc. entries() lists pids with their inodes, readInfo() builds
 * one record from several small files, and scan() combines the two under a filter. Watch remembers
 * what it saw: list() reuses earlier answers for known processes, and recheck() visits only the
 * latest matches. A process may end between two reads, so kNotFound drops that process from a
 * table, while other errors fail the call rather than give an incomplete table.
 */
#include "platform/posix/proc_table.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform::proc_table {
namespace {

std::string procPath(int pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// A file of /proc/PID, up to maxBytes (the rest is left unread).
Result<std::string> readProc(int pid, const char* name, size_t maxBytes) {
  std::string path = procPath(pid, name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(posixError("open " + path, errno));
  std::string out;
  char buf[4096];
  // Each read brings up to 4096 bytes, and the append cuts the last piece so that the result never
  // exceeds maxBytes.
  while (out.size() < maxBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(posixError("read " + path, err));
    }
    if (n == 0) break;
    out.append(buf, std::min(static_cast<size_t>(n), maxBytes - out.size()));
  }
  ::close(fd);
  return out;
}

// Arguments end in a zero byte: "a\0b\0" gives a and b, and two zero bytes in a row give an empty
// argument. Text after the last zero byte is kept as one more.
std::vector<std::string> splitCmdline(const std::string& text) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) args.emplace_back(text.substr(start));
  return args;
}

// The executable as the kernel reports it; a replaced binary reads "path (deleted)". Empty
// for kernel threads, other users' processes and processes that are gone.
std::string readExe(int pid) {
  std::string path = procPath(pid, "exe");
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink cuts a long target silently, so a full buffer may hold only part of the path and
  // counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) == sizeof buf) return {};
  std::string s(buf, static_cast<size_t>(n));
  static constexpr std::string_view kDeleted = " (deleted)";
  if (s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
  return s;
}

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is returned.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Falls back to comm when the executable cannot be read. The kernel shortens that name to 15
// characters and ends it with a line feed, which is cut off here.
Result<std::string> nameFrom(int pid, const std::string& exe) {
  if (!exe.empty()) return baseName(exe);
  auto comm = readProc(pid, "comm", 256);
  if (!comm) return fail(comm.error());
  return comm->substr(0, comm->find('\n'));
}

}  // namespace

Result<Stat> readStat(int pid) {
  auto text = readProc(pid, "stat", 1 << 12);
  if (!text) return fail(text.error());
  // The command name is in parentheses and may itself contain ") ".
  auto close = text->rfind(')');
  Stat st;
  int pgrp = 0;
  // Reading starts behind the last parenthesis. For "42 (a) b) S 1 42 40" that leaves "S 1 42 40":
  // state S, parent 1, group 42, session 40. The group is read only to get past it.
  if (close == std::string::npos ||
      std::sscanf(text->c_str() + close + 1, " %c %d %d %d", &st.state, &st.ppid, &pgrp, &st.session) != 4) {
    return fail("process " + std::to_string(pid) + ": unreadable stat line");
  }
  return st;
}

Result<ProcessInfo> readInfo(int pid) {
  auto st = readStat(pid);
  if (!st) return fail(st.error());
  // A zombie still has its pid but no longer runs a program, so it is reported like a process that
  // is gone.
  if (st->state == 'Z' || st->state == 'X') {
    return fail("process " + std::to_string(pid) + " not found", ErrorKind::kNotFound);
  }
  ProcessInfo info;
  info.pid = pid;
  info.parentPid = st->ppid;
  info.sessionId = st->session;
  info.exePath = readExe(pid);
  auto cmdline = readProc(pid, "cmdline", 1 << 20);
  // A command line that may not be read stays empty and the record is still returned; other
  // failures, such as the process ending, fail the call.
  if (cmdline) {
    info.cmdline = splitCmdline(*cmdline);
  } else if (cmdline.error().kind() != ErrorKind::kAccessDenied) {
    return fail(cmdline.error());
  }
  auto name = nameFrom(pid, pathToUtf8(info.exePath));
  if (!name) return fail(name.error());
  info.exeName = std::move(*name);
  return info;
}

// Cheaper than readInfo() when only the name matters: one readlink, and comm only if that gives
// nothing.
Result<std::string> readExeName(int pid) { return nameFrom(pid, readExe(pid)); }

Result<std::vector<Entry>> entries() {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return fail(posixError("open /proc", errno));
  std::vector<Entry> out;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again after each entry because the work in between may set it.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // The name must be a number to its last character: "12" passes, "self" and "12x" do not.
    if (end != e->d_name && *end == '\0' && pid > 0) out.push_back({static_cast<int>(pid), e->d_ino});
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return fail(posixError("read /proc", err));
  return out;
}

Result<std::vector<ProcessInfo>> scan(const std::function<Result<bool>(int pid)>& want) {
  auto all = entries();
  if (!all) return fail(all.error());
  std::vector<ProcessInfo> out;
  for (const Entry& e : *all) {
    Result<bool> wanted = want(e.pid);
    if (wanted && !*wanted) continue;
    // An error from the filter takes the same path as one from readInfo(): a process that is gone
    // is skipped, anything else ends the scan.
    Result<ProcessInfo> info = wanted ? readInfo(e.pid) : fail(wanted.error());
    if (info) {
      out.push_back(std::move(*info));
    } else if (info.error().kind() != ErrorKind::kNotFound) {
      return fail(info.error());
    }
  }
  return out;
}

bool Watch::matches(const std::string& name) const {
  return std::any_of(names_.begin(), names_.end(),
                     [&](const std::string& n) { return equalFoldAscii(name, n); });
}

// The name is checked again on the fresh record, because the process may have started another
// program since it was matched. Reporting that as kNotFound lets the callers skip it like an ended
// one.
Result<ProcessInfo> Watch::named(const Entry& e) const {
  auto info = readInfo(e.pid);
  if (info && !matches(info->exeName)) {
    return fail("process " + std::to_string(e.pid) + " runs another program now", ErrorKind::kNotFound);
  }
  return info;
}

Result<std::vector<ProcessInfo>> Watch::list() {
  auto all = entries();
  if (!all) return fail(all.error());
  // An exec keeps both pid and inode, so a remembered answer could stay wrong for good. Every
  // kRefreshEvery calls all names are read anew.
  bool refresh = calls_++ % kRefreshEvery == 0;
  std::unordered_map<int, Seen> now;
  now.reserve(all->size());
  std::vector<ProcessInfo> out;
  std::vector<Entry> found;
  for (const Entry& e : *all) {
    auto known = seen_.find(e.pid);
    Seen s{e.inode, false};
    // The inode guards against a reused pid: a different one means another process, whose name has
    // to be read.
    if (!refresh && known != seen_.end() && known->second.inode == e.inode) {
      s.named = known->second.named;
    } else {
      auto name = readExeName(e.pid);
      if (!name && name.error().kind() == ErrorKind::kNotFound) continue;
      if (!name) return fail(name.error());
      s.named = matches(*name);
    }
    if (s.named) {
      auto info = named(e);
      if (!info && info.error().kind() != ErrorKind::kNotFound) return fail(info.error());
      // False if the process ended or changed its program since the name was read.
      s.named = info.has_value();
      if (info) {
        out.push_back(std::move(*info));
        found.push_back(e);
      }
    }
    now.emplace(e.pid, s);
  }
  // State is replaced only after a complete pass, so an early error return leaves both as they
  // were. Processes that ended drop out because they were not put into the new map.
  seen_ = std::move(now);
  named_ = std::move(found);
  return out;
}

Result<std::vector<ProcessInfo>> Watch::recheck() {
  std::vector<ProcessInfo> out;
  std::vector<Entry> still;
  for (const Entry& e : named_) {
    struct stat st {};
    // The folder's status tells whether the pid still exists and gives the inode to compare,
    // without opening anything.
    if (::stat(("/proc/" + std::to_string(e.pid)).c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return fail(posixError("stat /proc/" + std::to_string(e.pid), errno));
    }
    if (st.st_ino != e.inode) continue;  // another process under the same id
    auto info = named(e);
    if (!info && info.error().kind() != ErrorKind::kNotFound) return fail(info.error());
    if (!info) continue;
    out.push_back(std::move(*info));
    still.push_back(e);
  }
  // The list can only shrink here; a process dropped once comes back only through list().
  named_ = std::move(still);
  return out;
}

}  // namespace velmora::platform::proc_table
