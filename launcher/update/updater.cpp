#include "launcher/update/updater.h"

#include <fstream>
#include <memory>
#include <system_error>

#include "base/crypto.h"
#include "base/file.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/common/folders.h"
#include "launcher/update/busy.h"

namespace velmora::update {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPartSuffix = ".part";

bool sameDigest(std::string_view hex, const crypto::Sha256Digest& d) {
  return equalFoldAscii(hex, crypto::digestHex(d));
}

// The digest and length of a file, read in pieces; nullopt when it cannot be read.
std::optional<std::pair<crypto::Sha256Digest, uint64_t>> hashFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  crypto::Sha256 h;
  uint64_t total = 0;
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = static_cast<size_t>(in.gcount());
    h.update(std::string_view(buf.data(), n));
    total += n;
  }
  if (in.bad()) return std::nullopt;
  return std::make_pair(h.finish(), total);
}

bool matches(const fs::path& file, const PkgRef& ref) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  if (ref.size > 0 && fs::file_size(file, ec) != static_cast<uint64_t>(ref.size)) return false;
  auto got = hashFile(file);
  return got && sameDigest(ref.sha256, got->first);
}

// Every file in dir but keep: old installers and unfinished downloads.
void removeAllBut(const fs::path& dir, const fs::path& keep) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename() != keep && !entry.is_directory(ec)) fs::remove(entry.path(), ec);
  }
}

}  // namespace

std::string_view stateName(State s) {
  switch (s) {
    case State::kEmpty:
      return "";
    case State::kChecking:
      return "checking";
    case State::kError:
      return "error";
    case State::kLatest:
      return "latest";
    case State::kAvailable:
      return "available";
    case State::kDownloading:
      return "downloading";
    case State::kReady:
      return "ready";
  }
  return "";
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

Updater::~Updater() { tasks_.stopAndJoin(); }

void Updater::start() {
  // No download runs yet: a ".part" here was cut off by the end of an earlier run.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.dir, ec)) {
    if (entry.path().extension() == kPartSuffix) fs::remove(entry.path(), ec);
  }
  tasks_.spawn([this](std::stop_token stop) {
    if (!options_.clock->sleepFor(kFirstCheckDelay, stop)) return;
    do {
      Check(true);
    } while (options_.clock->sleepFor(kCheckPeriod, stop));
  });
}

State Updater::state() const {
  MutexLock lock(mu_);
  return state_;
}

OrderedJson Updater::status() const {
  MutexLock lock(mu_);
  OrderedJson j;
  j["current"] = kCurrentBuild;
  j["latest"] = latest_;
  j["state"] = stateName(state_);
  return j;
}

void Updater::Check(bool force) {
  {
    MutexLock lock(mu_);
    // One check at a time: a second one would overwrite a download that the first one's
    // "available" let start.
    if (state_ == State::kChecking || state_ == State::kDownloading || state_ == State::kReady) return;
    if (!force && lastCheck_ && options_.clock->now() - *lastCheck_ < kCheckThrottle) return;
    state_ = State::kChecking;
  }
  auto m = fetchManifest();
  MutexLock lock(mu_);
  lastCheck_ = options_.clock->now();
  if (state_ != State::kChecking) return;
  if (!m) {
    state_ = State::kError;
    return;
  }
  latest_ = m->version;
  state_ = m->version > kCurrentBuild ? State::kAvailable : State::kLatest;
  manifest_ = std::move(*m);
}

Result<Manifest> Updater::fetchManifest() {
  HttpRequest r;
  r.url = manifestURL(options_.hosts);
  r.timeout = options_.requestTimeout;
  r.caFile = options_.caFile;
  r.maxBody = kManifestLimit;
  auto resp = httpFetch(r);
  if (!resp) {
    if (resp.error().kind() == ErrorKind::kInvalid) {
      return fail("manifest: larger than " + std::to_string(kManifestLimit) + " bytes", ErrorKind::kInvalid);
    }
    return fail(resp.error());
  }
  if (resp->status != 200) return fail("manifest: " + resp->statusText);
  return decodeManifest(resp->body, options_.hosts);
}

Status Updater::Download() {
  PkgRef ref;
  {
    MutexLock lock(mu_);
    if (state_ != State::kAvailable) return fail("no update");
    state_ = State::kDownloading;
    ref = manifest_.core;
  }
  Result<fs::path> got;
  {
    BusyCount busy(options_.busy);
    got = get(ref);
  }
  {
    MutexLock lock(mu_);
    if (!got) {
      state_ = State::kError;
      return fail(got.error());
    }
    state_ = State::kReady;
    file_ = *got;
  }
  if (options_.apply) {
    options_.apply(*got);
  } else {
    applyWhenClosed(*got);
  }
  return {};
}

Result<fs::path> Updater::get(const PkgRef& ref) {
  std::error_code ec;
  if (fs::create_directories(options_.dir, ec)) fs::permissions(options_.dir, fs::perms(0755), ec);
  auto name = packageName(ref.url);
  if (!name) return fail(name.error());
  fs::path target = options_.dir / *name;
  fs::path part = target;
  part += kPartSuffix;
  // A package verified in an earlier run is not fetched again.
  if (matches(target, ref)) {
    removeAllBut(options_.dir, target.filename());
    return target;
  }
  removeAllBut(options_.dir, fs::path());
  if (Status s = fetchParts(ref, part); !s) {
    fs::remove(part, ec);
    return fail(s.error());
  }
  fs::remove(target, ec);
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    return fail(fsError("update: " + pathToUtf8(target), ec));
  }
  return target;
}

Status Updater::fetchParts(const PkgRef& ref, const fs::path& part) {
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) return fail("update: cannot create " + pathToUtf8(part));
  crypto::Sha256 hash;
  uint64_t total = 0;
  bool overCap = false;
  bool writeFailed = false;
  const std::vector<std::string> urls = ref.parts.empty() ? std::vector<std::string>{ref.url} : ref.parts;
  for (const std::string& url : urls) {
    HttpRequest r;
    r.url = url;
    r.timeout = options_.requestTimeout;
    r.caFile = options_.caFile;
    // The cap holds across all parts; nothing past it is read.
    r.sink = [&](std::string_view chunk) {
      if (chunk.size() > options_.packageLimit - total) {
        overCap = true;
        return false;
      }
      if (!out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        writeFailed = true;
        return false;
      }
      hash.update(chunk);
      total += chunk.size();
      return true;
    };
    auto resp = httpFetch(r);
    if (overCap) return fail("download: larger than " + std::to_string(options_.packageLimit) + " bytes");
    if (writeFailed) return fail("download: cannot write " + pathToUtf8(part));
    if (!resp) return fail(resp.error());
    if (resp->status != 200) return fail("download: " + resp->statusText);
  }
  out.close();
  if (!out) return fail("download: cannot write " + pathToUtf8(part));
  if (ref.size > 0 && static_cast<uint64_t>(ref.size) != total) return fail("size mismatch");
  if (!sameDigest(ref.sha256, hash.finish())) return fail("sha256 mismatch");
  return {};
}

void Updater::applyWhenClosed(fs::path package) {
  tasks_.spawn([this, package = std::move(package)](std::stop_token stop) {
    // Waiting to install is update work too: the launcher stays until the installer runs.
    BusyCount busy(options_.busy);
    auto anyRuns = [this] {
      if (!options_.anyLibreWolf) return false;
      for (std::string_view p : launcher::kProfiles) {
        if (options_.anyLibreWolf(p)) return true;
      }
      return false;
    };
    while (anyRuns()) {
      if (!options_.clock->sleepFor(kApplyPoll, stop)) return;
    }
    logf("update: running {} /S", pathToUtf8(package.filename()));
    std::error_code ec;
    // A download carries no execute bit; Windows ignores the bits.
    fs::permissions(package, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    platform::SpawnOptions o;
    o.program = package;
    o.args = {"/S"};
    o.detached = true;
    o.discardOutput = true;
    if (auto child = options_.processes->spawn(o); !child) logf("update: {}", child.error().message());
  });
}

OrderedJson Updater::serve(bool go, bool force) {
  if (go) {
    tasks_.spawn([this] { (void)Download(); });
  } else {
    tasks_.spawn([this, force] { Check(force); });
  }
  return status();
}

}  // namespace velmora::update
