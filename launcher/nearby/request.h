#pragma once
// The one request body of every mesh action route, decoded like the page sends it: member
// names in any letter case, unknown members ignored, absent members empty, a member of the
// wrong type an error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::nearby {

// An address of a mesh peer that the page learnt by gossip.
struct BtHintIn {
  std::string id;
  std::string addr;
  std::string name;
};

struct NearbyReq {
  std::string name;
  std::string deviceId;
  std::optional<bool> visible;
  std::string ip;
  std::string addr;
  std::string key;
  std::string data;
  std::string reason;
  std::vector<BtHintIn> hints;
};

// One JSON document (null gives the empty request).
Result<NearbyReq> parseNearbyReq(std::string_view body);

}  // namespace velmora::nearby
