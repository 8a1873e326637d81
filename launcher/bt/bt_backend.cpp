#include "launcher/bt/bt_backend.h"

#include "base/crypto.h"
#include "base/format.h"
#include "base/log.h"
#include "base/path.h"
#include "platform/sim/sim_bluetooth.h"
#include "platform/system.h"

namespace velmora::bt {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSimPrefix = "sim:";
constexpr uint32_t kSimClassOfDevice = 0x00010C;  // computer, laptop

}  // namespace

std::string simAddressFor(const fs::path& dataDir) {
  std::error_code ec;
  fs::path abs = fs::absolute(dataDir, ec);
  fs::path p = (ec ? dataDir : abs).lexically_normal();
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "data/" is "data"
  auto d = crypto::sha256(pathToUtf8(p));
  uint64_t addr = 0x02;
  for (int i = 0; i < 5; i++) addr = addr << 8 | d[static_cast<size_t>(i)];
  return platform::fmtBtAddr(addr);
}

std::unique_ptr<platform::BtBackend> newBtBackend(const Settings& settings, const fs::path& dataDir) {
  const std::string& mode = settings.bluetooth;
  if (mode == "auto") return platform::makeSystemBt();
  if (mode.starts_with(kSimPrefix) && mode.size() > kSimPrefix.size()) {
    platform::BtDevice self;
    self.addr = settings.btSimAddress.empty() ? simAddressFor(dataDir) : settings.btSimAddress;
    self.name = settings.btSimName.empty() ? platform::hostName() : settings.btSimName;
    self.cod = kSimClassOfDevice;
    return std::make_unique<platform::SimBt>(utf8Path(mode.substr(kSimPrefix.size())), std::move(self));
  }
  if (mode != "off") logf("bt: unknown bluetooth setting {}; bluetooth off", quote(mode));
  return platform::makeOffBt();
}

}  // namespace velmora::bt
