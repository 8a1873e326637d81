#pragma once
// The simulated radio: a folder is the air. Every simulated device has a subfolder named
// after its address (12 hexadecimal digits) holding "device.json" (addr, name, cod, paired,
// discoverable) and one local listener "<service uuid>.sock" per listening service (a Unix
// socket on POSIX, see platform/local_stream.h). Two processes pointed at the same folder
// reach each other for real. Thread-safe.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/bluetooth.h"
#include "platform/bt_listeners.h"

namespace velmora::platform {

class SimBt final : public BtBackend {
 public:
  // Joins the air as self (its addr must parse); writes the device file. A device that
  // cannot be written leaves the backend unavailable.
  SimBt(std::filesystem::path air, BtDevice self);
  ~SimBt() override;

  bool available() override;
  void close() override;
  std::vector<BtDevice> devices() override;
  Result<std::shared_ptr<Stream>> dial(const std::string& address, const std::string& uuid,
                                       bool secure) override;
  Status enableDiscovery() override;
  Result<bool> hasService(const std::string& address, const std::string& uuid) override;
  Result<std::vector<BtDevice>> inquiry(int seconds) override;
  Status listen(const std::string& uuid, const std::string& name, bool secure, BtHandler handler) override;
  bool listenLost() override;
  std::vector<std::string> regInfo() override;

  // What tests look at: how often discovery was asked for, the last inquiry length.
  int discoveryRequests() const;
  int lastInquiryUnits() const;

  // The folder of a device in the air, and its device file written as another device would.
  static std::filesystem::path deviceFolder(const std::filesystem::path& air, const std::string& address);
  static Status writeDevice(const std::filesystem::path& air, const BtDevice& device, bool discoverable);

 private:
  Status writeSelf();
  std::vector<BtDevice> readAir(bool discoverableOnly) const;

  const std::filesystem::path air_;
  BtDevice self_;
  bool ok_ = false;
  mutable Mutex mu_;
  bool discoverable_ GUARDED_BY(mu_) = false;
  int discoveryRequests_ GUARDED_BY(mu_) = 0;
  int lastInquiryUnits_ GUARDED_BY(mu_) = 0;
  std::vector<BtDevice> known_ GUARDED_BY(mu_);  // devices met by inquiries
  std::vector<std::string> info_ GUARDED_BY(mu_);
  std::vector<std::filesystem::path> socks_ GUARDED_BY(mu_);
  Mutex inq_;  // one inquiry at a time
  BtListeners listeners_;
};

}  // namespace velmora::platform
