#include "launcher/brand/replace_file.h"

#include <cerrno>
#include <chrono>
#include <fstream>

#include "base/file.h"
#include "base/path.h"

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

constexpr int kAttempts = 12;
constexpr std::chrono::milliseconds kWaitStep{100};

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An old copy is only garbage once its target is back in place.
void settleOld(const fs::path& old) {
  std::error_code ec;
  std::string target = pathToUtf8(old);
  target.resize(target.size() - kOldSuffix.size());
  if (fs::exists(target, ec)) {
    fs::remove(old, ec);
  } else if (!ec) {
    fs::rename(old, target, ec);
  }
}

void cleanFolder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = pathToUtf8(entry.path().filename());
    if (endsWith(name, kTmpSuffix)) {
      std::error_code removeError;
      fs::remove(entry.path(), removeError);
    } else if (endsWith(name, kOldSuffix)) {
      settleOld(entry.path());
    }
  }
}

}  // namespace

std::error_code plainRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Status replaceFile(const fs::path& tmp, const fs::path& target, Clock& clock, const RenameFn& rename) {
  std::error_code last;
  for (int attempt = 1; attempt <= kAttempts; attempt++) {
    std::error_code ignored;
    // Clears a read-only target without touching its other bits: a program that is not
    // replaced in the end must stay executable.
    if (fs::exists(target, ignored))
      fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ignored);
    last = rename(tmp, target);
    if (!last) return {};
    clock.sleepFor(kWaitStep * attempt);
  }

  fs::path old = target;
  old += kOldSuffix;
  settleOld(old);
  if (!rename(target, old)) {
    last = rename(tmp, target);
    std::error_code ec;
    if (!last) {
      fs::remove(old, ec);
      return {};
    }
    rename(old, target);
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  return fail(fsError("replace " + pathToUtf8(target), last));
}

void cleanup(const fs::path& browserDir) {
  cleanFolder(browserDir);
  cleanFolder(browserDir / "browser");
}

Status writeWhole(const fs::path& path, std::string_view bytes, fs::perms mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    return fail(fsError("write " + pathToUtf8(path), std::error_code(errno, std::generic_category())));
  std::error_code ec;
  fs::permissions(path, mode, ec);
  if (ec) return fail(fsError("chmod " + pathToUtf8(path), ec));
  return {};
}

}  // namespace velmora::brand
