#pragma once
// The mesh's two RFCOMM services and the choice of radio from the "bluetooth" setting.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "platform/bluetooth.h"

namespace velmora::bt {

// SDP service classes: chat runs on an authenticated, encrypted link; feed on a plain one
// (lx1 protects it).
inline constexpr std::string_view kChatUuid = "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4243";
inline constexpr std::string_view kFeedUuid = "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33";
inline constexpr std::string_view kServiceName = "Serial Port";

// "auto": the system radio; "off": none; "sim:<folder>": the simulated radio in that folder,
// as device btSimAddress (default: derived from dataDir) named btSimName (default: the host
// name). Anything else is logged and treated as "off".
std::unique_ptr<platform::BtBackend> newBtBackend(const Settings& settings,
                                                  const std::filesystem::path& dataDir);

// A locally administered address ("02:...") that stays the same for a data folder.
std::string simAddressFor(const std::filesystem::path& dataDir);

}  // namespace velmora::bt
