/*
 * Loads and stores one identity key and a table of pinned hashes, each in its own file. For both
 * files the outcome of the read decides what follows: usable content is taken over, corrupt
 * content is renamed with ".bad", and a file that cannot be read is left in place. loadLxKeys runs
 * both loads before handing out the object; afterwards pin and setPin share the table under mu_.
 * An empty folder path skips the files, leaving no identity and pins in memory.
 */
#include "launcher/lx/lx_keys.h"

#include <cctype>

#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/atomic_write.h"

namespace velmora::lx {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxKeyFile = 4096;
constexpr uint64_t kMaxPinsFile = 4 << 20;
const AtomicWrite kSecret{.mode = fs::perms::owner_read | fs::perms::owner_write};

// The cast matters: toupper is undefined for a negative char.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// The folder, made owner-only when it has to be created.
Status ensureFolder(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  // Applies to the last folder alone; parents created on the way keep their default permissions.
  // An existing folder returned above and is not changed.
  if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(fsError("create " + pathToUtf8(dir), ec));
  return {};
}

// An earlier ".bad" file of the same name is replaced by the rename.
Status moveAside(const fs::path& file) {
  fs::path bad = file;
  bad += ".bad";
  std::error_code ec;
  fs::rename(file, bad, ec);
  if (ec) return fail(fsError("rename " + pathToUtf8(file), ec));
  return {};
}

}  // namespace

Result<std::map<std::string, std::string>> parsePins(std::string_view text) {
  auto j = parseJson(text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("not a JSON object");
  std::map<std::string, std::string> pins;
  for (auto it = j->begin(); it != j->end(); ++it) {
    // One wrong entry rejects the whole text, so {"AA:BB:CC:DD:EE:FF":5} yields an error and no
    // pins.
    if (!it->is_string()) return fail("pin of " + it.key() + " is not a string");
    // Addresses are stored in upper case, matching the lookups in pin and setPin; two spellings of
    // one address end up as one entry.
    pins[upper(it.key())] = it->get<std::string>();
  }
  return pins;
}

std::string lxIDHash(std::string_view spkiDer) {
  auto d = crypto::sha256(spkiDer);
  // Half of the 32-byte digest is used, giving 32 lower-case hexadecimal digits.
  return hexLower(std::string_view(reinterpret_cast<const char*>(d.data()), 16));
}

// Returns a copy made under the lock, so a later setPin cannot change it. Since empty means no
// pin, an empty stored hash counts as unpinned.
std::string LxKeys::pin(std::string_view address) const {
  MutexLock lock(mu_);
  auto it = pins_.find(upper(address));
  return it == pins_.end() ? std::string() : it->second;
}

void LxKeys::setPin(std::string_view address, std::string hash) {
  MutexLock lock(mu_);
  // Memory is updated first, so the pin holds for this run even when storing it fails. The lock is
  // kept through the write, which stops an older table from being written over a newer one.
  pins_[upper(address)] = std::move(hash);
  if (dir_.empty() || !pinsWritable_) return;
  Json j = Json::object();
  for (const auto& [addr, h] : pins_) j[addr] = h;
  Status st = ensureFolder(dir_);
  if (st) {
    auto written = writeFileAtomic(dir_ / kPinsFile, encodeJson(j), kSecret);
    if (!written) st = fail(written.error());
  }
  if (!st) logf("nearby: lx1 pins not stored: {}", st.error().message());
}

// Leaves ident_ empty on each path that logs "hellos go unsigned". A new key is made in two cases:
// the file does not exist, or its corrupt content was moved aside.
void LxKeys::loadIdentity() {
  fs::path file = dir_ / kIdentityFile;
  auto bytes = readFile(file, kMaxKeyFile);
  // Bytes that are no key (or far too many of them) are corrupt; anything else that stops
  // the read leaves the file alone.
  bool corrupt = !bytes && bytes.error().kind() == ErrorKind::kInvalid;
  if (bytes || corrupt) {
    auto key = bytes ? crypto::PKey::fromPkcs8Der(*bytes) : tl::unexpected(bytes.error());
    if (key) {
      ident_ = std::move(*key);
      return;
    }
    // Keep the unusable bytes for the user, then start a new identity.
    if (auto st = moveAside(file); !st) {
      logf("nearby: lx1 identity key is corrupt ({}) and could not be moved aside ({}); hellos go unsigned",
           key.error().message(), st.error().message());
      return;
    }
    logf("nearby: lx1 identity key is corrupt ({}); moved aside as {}.bad, making a new key",
         key.error().message(), kIdentityFile);
  } else if (bytes.error().kind() != ErrorKind::kNotFound) {
    logf("nearby: lx1 identity key unreadable ({}); hellos go unsigned", bytes.error().message());
    return;
  }
  auto key = crypto::PKey::generateP256();
  Result<std::string> der = key ? key->pkcs8Der() : tl::unexpected(key.error());
  // Each step runs if the one before it succeeded, so der is not dereferenced below unless it
  // holds a value.
  Status st = der ? ensureFolder(dir_) : fail(der.error());
  if (st) {
    auto written = writeFileAtomic(file, *der, kSecret);
    if (!written) st = fail(written.error());
  }
  if (!st) {
    logf("nearby: lx1 identity key not stored ({}); hellos go unsigned", st.error().message());
    return;
  }
  // Adopted only after it is stored; otherwise the device would show peers a different identity on
  // each start.
  ident_ = std::move(*key);
  logf("nearby: lx1 identity key created");
}

void LxKeys::loadPins() {
  fs::path file = dir_ / kPinsFile;
  auto text = readFile(file, kMaxPinsFile);
  if (!text && text.error().kind() != ErrorKind::kInvalid) {
    // No file yet is the normal first start: the table stays empty and writable.
    if (text.error().kind() == ErrorKind::kNotFound) return;
    // Stops setPin from replacing a file whose content was never seen.
    pinsWritable_ = false;
    logf("nearby: {} unreadable ({}); new pins are kept in memory only", kPinsFile, text.error().message());
    return;
  }
  auto pins = text ? parsePins(*text) : tl::unexpected(text.error());
  if (pins) {
    pins_ = std::move(*pins);
    return;
  }
  // After a successful move the name is free, so pinsWritable_ stays true and the next setPin
  // starts a new file.
  if (auto st = moveAside(file); !st) {
    pinsWritable_ = false;
    logf("nearby: {} is corrupt ({}) and could not be moved aside ({}); new pins are kept in memory only",
         kPinsFile, pins.error().message(), st.error().message());
    return;
  }
  logf("nearby: {} is corrupt ({}); moved aside as {}.bad", kPinsFile, pins.error().message(), kPinsFile);
}

std::unique_ptr<LxKeys> loadLxKeys(const fs::path& dir) {
  auto keys = std::make_unique<LxKeys>();
  keys->dir_ = dir;
  if (dir.empty()) return keys;
  // Runs without the lock because no other thread can hold the object yet; loadPins needs it for
  // the guarded fields.
  keys->loadIdentity();
  MutexLock lock(keys->mu_);
  keys->loadPins();
  return keys;
}

Status allowPlaintext(const LxKeys& keys, std::string_view address) {
  if (!keys.pin(address).empty()) return fail(std::string(kHelloRejected));
  return {};
}

}  // namespace velmora::lx
