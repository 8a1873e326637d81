#pragma once
// The dish's local gRPC-web status call: the probe and the reading of its answer.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::starlink {

// Where the dish listens: the gRPC-web port first, then the plain port.
struct DishAddress {
  std::string host = "192.168.100.1";
  uint16_t grpcPort = 9201;
  uint16_t plainPort = 9200;
};

// One gRPC-web data frame holding a request whose field 1004 (get status) is empty.
inline constexpr std::string_view kStatusRequest{"\x00\x00\x00\x00\x03\xE2\x3E\x00", 8};
inline constexpr size_t kMaxDishAnswer = 1 << 20;

// The state in the answer: "outage", "obstructed" or "online"; "" when it holds no status.
std::string slParse(std::string_view response);

struct DishProbe {
  bool dish = false;
  std::string state;
};

// Whether a dish answered, and its state; the whole probe ends by the deadline.
DishProbe slProbeDish(const DishAddress& address, std::chrono::steady_clock::time_point deadline);

}  // namespace velmora::starlink
