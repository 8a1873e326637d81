#pragma once
// A loopback stand-in for the public IP-echo services: every request gets the configured
// status and body (an address, junk, or an error). Thread-safe.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "platform/tcp.h"

namespace velmora::testing {

class IpEcho {
 public:
  explicit IpEcho(std::string body = "192.0.2.66", int status = 200);
  ~IpEcho();
  IpEcho(const IpEcho&) = delete;
  IpEcho& operator=(const IpEcho&) = delete;

  void answer(std::string body, int status = 200);
  // "http://127.0.0.1:<port>/ip"
  std::string url() const;
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve(std::stop_token stop);

  std::unique_ptr<platform::TcpListener> listener_;
  uint16_t port_ = 0;
  mutable Mutex mu_;
  std::string body_ GUARDED_BY(mu_);
  int status_ GUARDED_BY(mu_);
  std::atomic<int> requests_{0};
  std::jthread thread_;
};

}  // namespace velmora::testing
