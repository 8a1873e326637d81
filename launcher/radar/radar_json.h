#pragma once
// The JSON forms of the radar's records: the page's list and alerts, and "radar.json" (an
// array of devices; fields left out when empty; live values never written).

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "launcher/radar/device.h"

namespace velmora::radar {

OrderedJson encodeDev(const RadarDev& d);
OrderedJson encodeAlert(const RadarAlert& a);
std::string encodeStore(const std::vector<RadarDev>& devs);
// The stored devices; an error when the text is not an array of device objects with
// members of the right types (member names match without regard to case).
Result<std::vector<RadarDev>> decodeStore(std::string_view text);

}  // namespace velmora::radar
