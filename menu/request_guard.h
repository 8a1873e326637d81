#pragma once
// Only the menu's own page may use its server. Any web page in any browser can reach a
// loopback port, and DNS rebinding lets it read the replies, so every request must name
// our address as its Host, may carry no foreign Origin, and every /api/ call must carry
// the run's key (which the page takes from its own address).

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::menu {

inline constexpr std::string_view kKeyHeader = "x-menu-key";

class RequestGuard {
 public:
  RequestGuard(uint16_t port, std::string key);

  // host is the Host header: "127.0.0.1:port" or "localhost:port".
  bool hostAllowed(std::string_view host) const;
  // origin is the Origin header; absent (empty) is allowed, as same-origin GETs send none.
  bool originAllowed(std::string_view origin) const;
  bool keyMatches(std::string_view given) const;

 private:
  std::string ipHost_;
  std::string nameHost_;
  std::string key_;
};

}  // namespace velmora::menu
