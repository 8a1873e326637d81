/*
 * Simulates Bluetooth LE scanning over a shared folder in which each device has a subfolder named
 * by its address. The static writers put adverts and stop markers there, and a scan thread reads
 * them back through hear and passes each advert to the handler. The scan ends either through stop,
 * which joins the thread, or through the marker file, which also calls onStopped.
 */
#include "platform/sim/sim_le.h"

#include "base/base64.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/bluetooth.h"
#include "platform/sim/sim_bluetooth.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAdvertFile = "adv.json";
constexpr std::string_view kDeviceFile = "device.json";
constexpr std::string_view kStoppedMarker = "le-stopped";
constexpr uint64_t kMaxFile = 65536;

// A file that is missing, malformed or not a JSON object gives nullopt, so hear can fall back from
// adv.json to device.json.
std::optional<Json> readObject(const fs::path& file) {
  auto text = readFile(file, kMaxFile);
  if (!text) return std::nullopt;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return std::nullopt;
  return std::move(*j);
}

// Integers only: -48 is returned, while -48.5 or "-48" counts as absent.
std::optional<int> memberInt(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

}  // namespace

SimLe::SimLe(fs::path air, std::string selfAddress, Clock& clock, std::chrono::milliseconds tick)
    : air_(std::move(air)),
      self_(canonicalBtAddr(selfAddress).value_or(selfAddress)),
      clock_(clock),
      tick_(tick) {}

SimLe::~SimLe() { stop(); }

Status SimLe::writeAdvert(const fs::path& air, const LeAdvert& advert) {
  std::string addr = fmtBtAddr(advert.addr);
  fs::path dir = SimBt::deviceFolder(air, addr);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fsError("create " + pathToUtf8(dir), ec));
  OrderedJson j{{"addr", addr}, {"addrType", advert.addrType}, {"rssi", advert.rssi}};
  // Left out when unset, so hear reads it back as nullopt rather than as 0.
  if (advert.tx) j["tx"] = *advert.tx;
  j["name"] = advert.name;
  // The payload is raw bytes, which a JSON string cannot carry as they are.
  j["data"] = crypto::base64Encode(advert.data);
  auto written = writeFileAtomic(dir / kAdvertFile, encodeJson(j, 1, true));
  if (!written) return fail(written.error());
  return {};
}

Status SimLe::markStopped(const fs::path& air, const std::string& selfAddress) {
  fs::path dir = SimBt::deviceFolder(air, selfAddress);
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto written = writeFileAtomic(dir / kStoppedMarker, "stopped\n");
  if (!written) return fail(written.error());
  return {};
}

std::vector<LeAdvert> SimLe::hear() const {
  std::vector<LeAdvert> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(air_, ec)) {
    auto addr = parseBtAddr(pathToUtf8(e.path().filename()));
    // Skips entries whose name is no address, and this device's own folder. The comparison works
    // on formatted text, which is why the constructor brings self_ into canonical form.
    if (!addr || fmtBtAddr(*addr) == self_) continue;
    LeAdvert a;
    a.addr = *addr;
    if (auto adv = readObject(e.path() / kAdvertFile)) {
      a.addrType = memberInt(*adv, "addrType").value_or(2);
      a.rssi = memberInt(*adv, "rssi").value_or(0);
      a.tx = memberInt(*adv, "tx");
      a.name = memberString(*adv, "name");
      a.data = crypto::base64Decode(memberString(*adv, "data")).value_or("");
    } else if (auto dev = readObject(e.path() / kDeviceFile)) {
      LeDataBuilder b;
      // Builds the section a real device would send for its name: "Teine" becomes the length 6,
      // the type 0x09 and the five letters, the length counting the type byte.
      b.add(0x09, memberString(*dev, "name"));
      a.addrType = 0;
      a.rssi = kPlainRssi;
      a.data = b.data();
    } else {
      continue;
    }
    out.push_back(std::move(a));
  }
  return out;
}

Status SimLe::start(LeAdvertHandler onAdvert, std::function<void()> onStopped) {
  std::error_code ec;
  if (!fs::is_directory(air_, ec)) return fail("sim: no air at " + pathToUtf8(air_));
  // Ends an earlier scan first, so a restart replaces it instead of running beside it.
  stop();
  MutexLock lock(mu_);
  thread_ = std::jthread([this, onAdvert = std::move(onAdvert), onStopped = std::move(onStopped)](
                             std::stop_token stop) { run(stop, onAdvert, onStopped); });
  return {};
}

// The thread is moved out under the lock but joined after it is released, so a slow callback does
// not keep mu_ locked. With no scan running the moved thread is empty and nothing happens. Do not
// call this from onAdvert or onStopped: they run on the thread being joined.
void SimLe::stop() {
  std::jthread t;
  {
    MutexLock lock(mu_);
    t = std::move(thread_);
  }
  t.request_stop();
  if (t.joinable()) t.join();
}

void SimLe::run(std::stop_token stop, LeAdvertHandler onAdvert, std::function<void()> onStopped) {
  fs::path marker = SimBt::deviceFolder(air_, self_) / kStoppedMarker;
  do {
    std::error_code ec;
    // remove returns true only if the marker existed, so one call both tests and consumes it, and
    // a later start is not ended by the same marker.
    if (fs::remove(marker, ec)) {
      onStopped();
      return;
    }
    // The first round comes before any sleep, so adverts already in the air are heard without the
    // clock moving.
    for (const LeAdvert& a : hear()) onAdvert(a);
  } while (clock_.sleepFor(tick_, stop));
}

}  // namespace velmora::platform
