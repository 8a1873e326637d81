#include "menu/run_folder.h"

#include "base/crypto.h"
#include "base/path.h"

namespace velmora::menu {
namespace fs = std::filesystem;
namespace {

constexpr int kCleanupAttempts = 120;
constexpr auto kCleanupPause = std::chrono::milliseconds(250);
constexpr auto kStaleAge = std::chrono::seconds(30);

std::string lockName(const fs::path& folder) { return pathToUtf8(folder.filename()); }

}  // namespace

Result<RunFolder> makeRunFolder(const fs::path& tempRoot) {
  fs::path path = tempRoot / (std::string(kRunFolderPrefix) + crypto::randomHex(8));
  std::error_code ec;
  if (!fs::create_directory(path, ec)) return fail("create " + pathToUtf8(path) + ": " + ec.message());
  // The system temp folder may be shared with other users; the profile in here (its history
  // holds the page's address with the run's key) is for this user alone.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  auto lock = platform::acquireInstanceLock(lockName(path));
  return RunFolder{path, lock ? std::move(*lock) : nullptr};
}

void cleanup(const fs::path& folder, Clock& clock) {
  for (int i = 0; i < kCleanupAttempts; ++i) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec && !fs::exists(folder, ec)) return;
    clock.sleepFor(kCleanupPause);
  }
}

void sweepStale(const fs::path& tempRoot, const fs::path& current, Clock& clock) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(tempRoot, ec)) {
    const fs::path& path = entry.path();
    if (!pathToUtf8(path.filename()).starts_with("velmora-menu") || path == current) continue;
    std::error_code timeError;
    auto modified = fs::last_write_time(path, timeError);
    if (timeError) continue;
    auto modifiedWall = fs::file_time_type::clock::to_sys(modified);
    if (clock.wallNow() - modifiedWall <= kStaleAge) continue;
    // Held by a menu that still runs: its folder is in use, not stale.
    auto lock = platform::acquireInstanceLock(lockName(path));
    if (!lock && lock.error().kind() == ErrorKind::kExists) continue;
    fs::remove_all(path, timeError);
  }
}

}  // namespace velmora::menu
