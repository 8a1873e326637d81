/*
 * Binds the mesh to the first full identity that asks to act, and then admits only that one among
 * non-empty ids. Both public methods load the stored binding under the lock before using it; allow
 * writes it back when it changes.
 */
#include "launcher/nearby/owner.h"

#include <re2/re2.h>

#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/atomic_write.h"

namespace velmora::nearby {
namespace {

constexpr uint64_t kMaxOwnerFile = 4096;

bool fullIdentity(std::string_view id) {
  static const RE2 re("x[0-9a-f]{20}");
  return RE2::FullMatch(id, re);
}

}  // namespace

std::string parseOwnerFile(std::string_view text) {
  static const RE2 stored("x[0-9a-f]{4,20}");
  auto j = parseJson(text);
  if (!j) return {};
  std::string id = memberString(*j, "id");
  return RE2::FullMatch(id, stored) ? id : std::string();
}

void QvOwner::loadLocked() {
  if (loaded_) return;
  // Set before reading, so a missing or unreadable file isn't tried again and cannot replace a
  // later binding.
  loaded_ = true;
  if (path_.empty()) return;
  if (auto text = readFile(path_, kMaxOwnerFile)) id_ = parseOwnerFile(*text);
}

void QvOwner::storeLocked() {
  if (path_.empty()) return;
  OrderedJson j;
  j["id"] = id_;
  auto written = writeFileAtomic(
      path_, encodeJson(j),
      AtomicWrite{.mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write});
  // The binding holds in memory either way.
  if (!written) logf("nearby: {} not stored: {}", kOwnerFile, written.error().message());
}

bool QvOwner::allow(std::string_view id) {
  if (id.empty()) return true;
  if (!fullIdentity(id)) return false;
  MutexLock lock(mu_);
  loadLocked();
  // A full id has 21 characters. A stored shorter one, such as "x12ab", is replaced by the first
  // full id beginning with it.
  if (id_.empty() || (id_.size() < 21 && id.starts_with(id_) && id != id_)) {
    id_ = std::string(id);
    storeLocked();
    return true;
  }
  return id == id_;
}

std::string QvOwner::bound() {
  MutexLock lock(mu_);
  loadLocked();
  return id_;
}

}  // namespace velmora::nearby
