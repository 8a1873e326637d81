#pragma once
// The one HTTP client (libcurl): per-request time-outs, SOCKS5 with the host name resolved
// by the proxy, an extra CA bundle, a body cap. Thread-safe; every call is independent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{0};         // whole request; 0: none
  std::chrono::milliseconds connectTimeout{0};  // 0: curl's default
  std::string socksProxy;                       // "host:port": SOCKS5, names resolved by the proxy
  std::string caFile;                           // extra CA bundle; empty: the system's
  uint64_t maxBody = 64ULL << 20;               // a longer body fails the request
  // When set, body bytes go here instead of into the response; returning false aborts.
  std::function<bool(std::string_view)> sink;
};

struct HttpResponse {
  long status = 0;
  std::string statusText;                                    // "404 Not Found": code and reason phrase
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case
  std::string body;
  std::string header(std::string_view name) const;  // first value or ""
};

// A transport failure (no connection, time-out, body over the cap) is an error; any HTTP
// status is a response. Time-outs have kind kTimeout.
Result<HttpResponse> httpFetch(const HttpRequest& request);

}  // namespace velmora
