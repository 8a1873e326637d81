/*
 * Finds out whether a dish answers on the local network and boils its status down to one word.
 * slProbeDish() dials the gRPC port, falls back to the plain port, and otherwise posts a status
 * request whose answer goes to slParse(). That takes the first data frame and walks its fields
 * with pbFields(). Each network step gets its timeout from left(), so they share one deadline.
 */
#include "launcher/starlink/dish.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/coding.h"
#include "base/http_client.h"
#include "launcher/starlink/protobuf.h"
#include "platform/tcp.h"

namespace velmora::starlink {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr uint64_t kStatusResponse = 2004;
constexpr uint64_t kOutage = 1014;
constexpr uint64_t kPopPingDropRate = 1003;
constexpr uint64_t kObstructionStats = 1004;
constexpr uint64_t kCurrentlyObstructed = 5;
// A float like the wire value, so a drop rate of exactly 0.99f counts as an outage.
constexpr float kOutageDropRate = 0.99f;
constexpr auto kDialTimeout = 600ms;
constexpr auto kRequestTimeout = 2500ms;

// The first data frame's payload; nullopt when the bytes end before one.
std::optional<std::string_view> firstMessage(std::string_view b) {
  ByteReader r(b);
  for (;;) {
    // Each frame is a flag byte, a four-byte big-endian length and the payload; a skipped trailer
    // moves the reader on to the next frame.
    auto flag = r.u8();
    auto len = r.be32();
    if (!flag || !len) return std::nullopt;
    auto payload = r.bytes(*len);
    if (!payload) return std::nullopt;
    if (*flag == 0) return payload;  // non-zero flags are trailers
  }
}

std::chrono::milliseconds left(Steady::time_point deadline, std::chrono::milliseconds cap) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
  // With 200 ms left and a 600 ms cap this gives 200 ms; once the deadline has passed it gives 1
  // ms, never zero or a negative time.
  return std::clamp(rest, 1ms, cap);
}

bool dialable(const std::string& host, uint16_t port, Steady::time_point deadline) {
  auto conn = platform::dialTcp(host, port, left(deadline, kDialTimeout));
  if (!conn) return false;
  (*conn)->close();
  return true;
}

std::string hostForUrl(const std::string& host) {
  // An IPv6 address needs brackets before the port: "fe80::1" becomes "[fe80::1]".
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::string slParse(std::string_view response) {
  auto message = firstMessage(response);
  if (!message) return {};
  std::optional<std::string_view> status;
  // The first status field wins. The result of pbFields() is ignored, so damage after that field
  // does not lose the status.
  pbFields(*message, [&](uint64_t field, int wire, std::string_view value) {
    if (field == kStatusResponse && wire == kWireBytes && !status) status = value;
  });
  if (!status) return {};
  bool outage = false;
  bool obstructed = false;
  float drop = 0;
  pbFields(*status, [&](uint64_t field, int wire, std::string_view value) {
    if (field == kOutage && wire == kWireBytes) {
      outage = true;
    } else if (field == kPopPingDropRate && wire == kWireFixed32) {
      uint32_t bits = getLE32(value, 0);
      // pbFields() hands over exactly four bytes for this wire type; copying the bits avoids
      // aliasing a float.
      std::memcpy(&drop, &bits, sizeof drop);
    } else if (field == kObstructionStats && wire == kWireBytes) {
      pbFields(value, [&](uint64_t f, int w, std::string_view v) {
        if (f == kCurrentlyObstructed && w == kWireVarint)
          obstructed = readVarint(v).value_or(std::pair{0, 0}).first != 0;
      });
    }
  });
  // An outage outranks an obstruction: obstructed with a drop rate of 0.98 is "obstructed", with
  // 0.99 it is "outage".
  if (outage || drop >= kOutageDropRate) return "outage";
  return obstructed ? "obstructed" : "online";
}

DishProbe slProbeDish(const DishAddress& address, Steady::time_point deadline) {
  if (!dialable(address.host, address.grpcPort, deadline)) {
    // An open plain port proves a dish but gives no status, so it is reported as online.
    if (!dialable(address.host, address.plainPort, deadline)) return {};
    return {true, "online"};
  }
  HttpRequest req;
  req.method = "POST";
  req.url = "http://" + hostForUrl(address.host) + ":" + std::to_string(address.grpcPort) +
            "/SpaceX.API.Device.Device/Handle";
  req.headers = {{"Content-Type", "application/grpc-web+proto"}, {"X-Grpc-Web", "1"}};
  req.body = std::string(kStatusRequest);
  req.timeout = left(deadline, kRequestTimeout);
  req.connectTimeout = left(deadline, kDialTimeout);
  // Only the first MiB is read; a longer answer is parsed as far as it goes.
  std::string body;
  req.sink = [&](std::string_view chunk) {
    // The cap keeps body at or below the limit, so the subtraction cannot wrap.
    body.append(chunk.substr(0, kMaxDishAnswer - body.size()));
    return body.size() < kMaxDishAnswer;
  };
  auto resp = httpFetch(req);
  // A failed request still means a dish, as the dial succeeded. A full body is parsed even on
  // error, because the sink itself refused more data.
  if (!resp && body.size() < kMaxDishAnswer) return {true, "online"};
  std::string state = slParse(body);
  return {true, state.empty() ? "online" : state};
}

}  // namespace velmora::starlink
