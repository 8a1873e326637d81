#include "platform/sim/sim_bluetooth.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/file.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/atomic_write.h"
#include "platform/local_stream.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

constexpr size_t kPreamble = 18;  // "AA:BB:CC:DD:EE:FF\n": who is dialling
constexpr std::string_view kDeviceFile = "device.json";

std::string lowerUuid(const std::string& uuid) { return toLowerAscii(trimSpace(uuid)); }

// The dialler's address: its first line.
Result<std::string> preambleAddress(std::string_view preamble) {
  if (preamble.back() != '\n') return fail("sim: bad preamble");
  return canonicalBtAddr(preamble.substr(0, preamble.size() - 1));
}

// A member of the wrong type reads as absent: another process's broken device file must not
// throw out of an inquiry.
uint32_t memberCod(const Json& j) {
  auto it = j.find("cod");
  return it != j.end() && it->is_number_unsigned() ? it->get<uint32_t>() : 0;
}
bool memberFlag(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

void mergeKnown(std::vector<BtDevice>& known, const std::vector<BtDevice>& found) {
  for (const BtDevice& d : found) {
    auto it = std::find_if(known.begin(), known.end(), [&](const BtDevice& k) { return k.addr == d.addr; });
    if (it != known.end())
      *it = d;
    else
      known.push_back(d);
  }
}

}  // namespace

fs::path SimBt::deviceFolder(const fs::path& air, const std::string& address) {
  return air / replaceAll(canonicalBtAddr(address).value_or(address), ":", "");
}

Status SimBt::writeDevice(const fs::path& air, const BtDevice& device, bool discoverable) {
  fs::path dir = deviceFolder(air, device.addr);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fsError("create " + pathToUtf8(dir), ec));
  OrderedJson j = {{"addr", device.addr},
                   {"name", device.name},
                   {"cod", device.cod},
                   {"paired", device.paired},
                   {"discoverable", discoverable}};
  auto written = writeFileAtomic(dir / kDeviceFile, encodeJson(j, 1, true));
  if (!written) return fail(written.error());
  return {};
}

SimBt::SimBt(fs::path air, BtDevice self) : air_(std::move(air)), self_(std::move(self)) {
  auto addr = canonicalBtAddr(self_.addr);
  if (!addr) {
    logf("bt: sim device address {}: {}", quote(self_.addr), addr.error().message());
    return;
  }
  self_.addr = *addr;
  if (self_.name.empty()) self_.name = self_.addr;
  auto st = writeSelf();
  if (!st) logf("bt: sim device {}: {}", self_.addr, st.error().message());
  ok_ = st.has_value();
}

SimBt::~SimBt() { close(); }

Status SimBt::writeSelf() {
  MutexLock lock(mu_);
  return writeDevice(air_, self_, discoverable_);
}

bool SimBt::available() { return ok_; }

void SimBt::close() {
  listeners_.stopListening();
  MutexLock lock(mu_);
  std::error_code ec;
  for (const fs::path& s : socks_) fs::remove(s, ec);
  socks_.clear();
  info_.clear();
}

std::vector<BtDevice> SimBt::readAir(bool discoverableOnly) const {
  std::vector<BtDevice> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(air_, ec)) {
    auto text = readFile(e.path() / kDeviceFile, 65536);
    if (!text) continue;
    auto j = parseJson(*text);
    if (!j || !j->is_object()) continue;
    BtDevice d;
    d.addr = canonicalBtAddr(memberString(*j, "addr")).value_or("");
    if (d.addr.empty() || d.addr == self_.addr) continue;
    d.name = memberString(*j, "name", d.addr);
    d.cod = memberCod(*j);
    d.paired = memberFlag(*j, "paired");
    if (discoverableOnly && !memberFlag(*j, "discoverable")) continue;
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(), [](const BtDevice& a, const BtDevice& b) { return a.addr < b.addr; });
  return out;
}

std::vector<BtDevice> SimBt::devices() {
  if (!ok_) return {};
  std::vector<BtDevice> out = readAir(false);
  std::erase_if(out, [](const BtDevice& d) { return !d.paired; });
  MutexLock lock(mu_);
  mergeKnown(out, known_);
  return out;
}

Result<std::shared_ptr<Stream>> SimBt::dial(const std::string& address, const std::string& uuid, bool) {
  if (!ok_) return fail(std::string(kBtUnavailable));
  auto addr = canonicalBtAddr(address);
  if (!addr) return fail(addr.error());
  if (auto u = parseUuid(uuid); !u) return fail(u.error());
  auto stream = dialLocal(deviceFolder(air_, *addr) / (lowerUuid(uuid) + ".sock"));
  if (!stream) return fail(stream.error());
  if (auto st = (*stream)->write(self_.addr + "\n"); !st) return fail(st.error());
  return stream;
}

Status SimBt::enableDiscovery() {
  if (!ok_) return fail(std::string(kBtUnavailable));
  {
    MutexLock lock(mu_);
    discoverable_ = true;
    discoveryRequests_++;
  }
  return writeSelf();
}

Result<bool> SimBt::hasService(const std::string& address, const std::string& uuid) {
  if (!ok_) return fail(std::string(kBtUnavailable));
  if (auto u = parseUuid(uuid); !u) return fail(u.error());
  auto addr = canonicalBtAddr(address);
  if (!addr) return fail(addr.error());
  return localListenerAt(deviceFolder(air_, *addr) / (lowerUuid(uuid) + ".sock"));
}

Result<std::vector<BtDevice>> SimBt::inquiry(int seconds) {
  if (!ok_) return fail(std::string(kBtUnavailable));
  if (seconds <= 0) return devices();  // no time to inquire: the cached list
  MutexLock inquiring(inq_);
  std::vector<BtDevice> found = readAir(true);
  MutexLock lock(mu_);
  lastInquiryUnits_ = inquiryUnits(seconds);
  mergeKnown(known_, found);
  return found;
}

Status SimBt::listen(const std::string& uuid, const std::string& name, bool secure, BtHandler handler) {
  if (!ok_) return fail(std::string(kBtUnavailable));
  if (auto u = parseUuid(uuid); !u) return fail(u.error());
  fs::path path = deviceFolder(air_, self_.addr) / (lowerUuid(uuid) + ".sock");
  auto record = [&](const std::string& line) {
    MutexLock lock(mu_);
    info_.push_back(line);
  };
  auto acceptor = listenLocal(path, kPreamble, preambleAddress);
  if (!acceptor) {
    record(fmt::format("sim register {} {{{}}} failed: {}", name, uuid, acceptor.error().message()));
    return fail(Error::wrap("SDP register", acceptor.error()));
  }
  record(fmt::format("sim register {} {{{}}} ok: socket {}, auth={} encrypt={}", name, uuid,
                     pathToUtf8(path.filename()), secure, secure));
  {
    MutexLock lock(mu_);
    socks_.push_back(path);
  }
  listeners_.add(std::move(*acceptor), std::move(handler));
  return {};
}

bool SimBt::listenLost() { return listeners_.lost(); }

std::vector<std::string> SimBt::regInfo() {
  MutexLock lock(mu_);
  return info_;
}

int SimBt::discoveryRequests() const {
  MutexLock lock(mu_);
  return discoveryRequests_;
}

int SimBt::lastInquiryUnits() const {
  MutexLock lock(mu_);
  return lastInquiryUnits_;
}

}  // namespace velmora::platform
