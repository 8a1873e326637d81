/*
 * Finds out, round by round, whether the computer is online through a Starlink dish or network,
 * and publishes the answer. slLoop() repeats round() with the pause that round() returns. A round
 * probes the dish, reads the saved names and the current Wi-Fi name, dials the reachability
 * targets and may join a visible Starlink network. The finished record is swapped in under mu_, so
 * latest() hands out a complete one. The offline count and last join time carry over without a
 * lock, so two rounds must not overlap.
 */
#include "launcher/starlink/starlink.h"

#include <atomic>
#include <charconv>

#include "base/file.h"
#include "base/settings.h"
#include "base/strings.h"
#include "platform/tcp.h"

namespace velmora::starlink {
namespace {

using namespace std::chrono_literals;

constexpr auto kProbeDeadline = 4s;
constexpr auto kReachTimeout = 1500ms;
constexpr auto kJoinGap = 180s;
constexpr auto kFastPause = 15s;
constexpr auto kSlowPause = 30s;
constexpr int kOfflineRoundsBeforeJoin = 2;

// "host:port" or "[v6]:port"; false when it does not parse or does not answer.
bool dialTarget(std::string_view target, std::chrono::milliseconds timeout) {
  // The last colon splits host from port, so "[::1]:443" gives host "::1" and port 443.
  size_t colon = target.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(target.substr(0, colon));
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = 0;
  auto digits = target.substr(colon + 1);
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole rest must be digits, so "80x" fails. The range check comes before the cast, which
  // would turn 70000 into 4464.
  if (ec != std::errc() || p != digits.data() + digits.size() || port <= 0 || port > 65535) return false;
  auto conn = platform::dialTcp(host, static_cast<uint16_t>(port), timeout);
  if (!conn) return false;
  (*conn)->close();
  return true;
}

}  // namespace

OrderedJson toJson(const Starlink& s) {
  OrderedJson o{{"dish", s.Dish}, {"router", s.Router}, {"state", s.State}};
  setIfNotEmpty(o, "ssid", s.SSID);
  o["saver"] = s.Saver;
  o["at"] = s.At;
  return o;
}

std::vector<std::string> slSaved(const std::filesystem::path& path) {
  auto text = readFile(path, 1 << 20);
  return text ? parseSaved(*text) : std::vector<std::string>();
}

std::vector<std::string> parseSaved(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return {};
  const Json* list = findMember(*doc, "ssids");
  std::vector<std::string> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& name : *list) {
    // One entry that is not a string discards the whole list, including names already collected.
    if (!name.is_string()) return {};
    out.push_back(name.get<std::string>());
  }
  return out;
}

bool isStarlinkSSID(std::string_view ssid, const std::vector<std::string>& saved) {
  if (ssid.empty()) return false;
  if (toLowerAscii(ssid).find("starlink") != std::string::npos) return true;
  std::string_view name = trimSpace(ssid);
  for (const auto& s : saved) {
    std::string_view t = trimSpace(s);
    // Without the empty check, a blank saved entry would match a network name made only of spaces.
    if (!t.empty() && equalFoldAscii(t, name)) return true;
  }
  return false;
}

bool netUp(const std::vector<std::string>& targets, std::chrono::milliseconds timeout) {
  std::atomic<bool> up{false};
  {
    // Leaving this block joins the threads, so the flag outlives its writers and holds its final
    // value at the return. The call therefore lasts as long as its slowest dial.
    std::vector<std::jthread> dials;
    for (const auto& target : targets) {
      dials.emplace_back([&up, target, timeout] {
        if (dialTarget(target, timeout)) up = true;
      });
    }
  }
  return up;
}

WatcherConfig watcherConfig(const Settings& settings, std::filesystem::path savedFile) {
  WatcherConfig c;
  c.dish.host = settings.starlinkDish;
  // Ports count by position: first gRPC, then plain. A missing one keeps the DishAddress default.
  if (!settings.starlinkPorts.empty()) c.dish.grpcPort = settings.starlinkPorts[0];
  if (settings.starlinkPorts.size() > 1) c.dish.plainPort = settings.starlinkPorts[1];
  c.reachability = settings.reachability;
  c.savedFile = std::move(savedFile);
  return c;
}

StarlinkWatcher::StarlinkWatcher(WatcherConfig config, platform::Wifi& wifi, Clock& clock)
    : config_(std::move(config)), wifi_(wifi), clock_(clock) {}

StarlinkWatcher::~StarlinkWatcher() = default;

std::shared_ptr<const Starlink> StarlinkWatcher::latest() const {
  MutexLock lock(mu_);
  return latest_;
}

void StarlinkWatcher::start() {
  thread_ = std::jthread([this](std::stop_token stop) { slLoop(stop); });
}

void StarlinkWatcher::slLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto pause = round();
    if (!clock_.sleepFor(pause, stop)) return;
  }
}

std::chrono::seconds StarlinkWatcher::round() {
  DishProbe probe = slProbeDish(config_.dish, std::chrono::steady_clock::now() + kProbeDeadline);
  std::vector<std::string> saved = slSaved(config_.savedFile);
  auto rec = std::make_shared<Starlink>();
  rec->Dish = probe.dish;
  rec->State = probe.state;
  rec->At = std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
  rec->SSID = wifi_.current();
  rec->Router = isStarlinkSSID(rec->SSID, saved);
  // With no dish to ask, a Starlink network counts as online until the dials below say otherwise.
  if (!rec->Dish && rec->Router) rec->State = "online";

  if (netUp(config_.reachability, kReachTimeout)) {
    offlineRounds_ = 0;
  } else {
    // Only "online" is downgraded; "obstructed" stays, as it already names the cause.
    if (rec->Dish && rec->State == "online") {
      rec->State = "outage";
    } else if (!rec->Dish && rec->Router) {
      rec->State = "offline";
    }
    offlineRounds_++;
    bool joinDue = !lastJoin_ || clock_.now() - *lastJoin_ > kJoinGap;
    if (offlineRounds_ >= kOfflineRoundsBeforeJoin && !rec->Router && joinDue) {
      for (const auto& name : wifi_.visible()) {
        if (!isStarlinkSSID(name, saved)) continue;
        // Noted before connecting, so a failed join also starts the gap. The break below limits a
        // round to one attempt.
        lastJoin_ = clock_.now();
        if (wifi_.connect(name)) {
          rec->SSID = name;
          rec->Router = true;
        }
        break;
      }
    }
  }
  rec->Saver = rec->Dish || rec->Router;
  // An offline round shortens the pause too, so the second one, which may join, follows after 15
  // rather than 30 seconds.
  bool fast = rec->Saver || offlineRounds_ > 0;
  {
    MutexLock lock(mu_);
    latest_ = std::move(rec);
  }
  return fast ? std::chrono::seconds(kFastPause) : std::chrono::seconds(kSlowPause);
}

}  // namespace velmora::starlink
