#pragma once
// What the mesh and the radar share of Bluetooth: the one backend made from the "bluetooth"
// setting, the two process-wide hooks between them and the time of the last classic inquiry.
// Built once at start-up and handed to both; thread-safe.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/hook.h"
#include "platform/bluetooth.h"

namespace velmora::bt {

// A Bluetooth device linked to the mesh, as the radar sees it.
struct radarLink {
  int64_t Since = 0;  // Unix milliseconds the link's life cycle started
  std::string Name;   // the peer record's name; empty without one
};

// Upper-case address to link.
using LinkedDevices = std::map<std::string, radarLink>;

class BtShared {
 public:
  explicit BtShared(std::unique_ptr<platform::BtBackend> backend) : backend_(std::move(backend)) {}

  platform::BtBackend& backend() { return *backend_; }

  // The radar's FeedClassic, fed with every fresh classic inquiry result.
  Hook<void(const std::vector<platform::BtDevice>&)> classicSink;
  // The mesh's LinkedBT.
  Hook<LinkedDevices()> linkedSource;

  // Unix milliseconds of the last classic inquiry, tried or done.
  std::atomic<int64_t> lastInquiryMs{0};

  // After every successful classic inquiry: records the time and hands the devices on.
  // Devices the radio only had in its cache (a failed inquiry's fallback) were not seen
  // now and are not passed on, or absent devices would look present.
  void btInquiryDone(const std::vector<platform::BtDevice>& found, int64_t nowMs) {
    lastInquiryMs.store(nowMs);
    auto sink = classicSink.get();
    if (!sink) return;
    std::vector<platform::BtDevice> fresh;
    for (const auto& d : found)
      if (!d.cached) fresh.push_back(d);
    (*sink)(fresh);
  }

  // The radar's view of the mesh's links; empty while the mesh publishes none.
  LinkedDevices linked() const {
    auto source = linkedSource.get();
    return source ? (*source)() : LinkedDevices{};
  }

 private:
  std::unique_ptr<platform::BtBackend> backend_;
};

}  // namespace velmora::bt
