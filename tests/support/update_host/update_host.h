#pragma once
// A loopback stand-in for the maker's update host: HTTPS with a self-signed certificate
// made here (its PEM file is what the caFile setting points at), answering each path from
// a table the test fills. A reply can be held until the test releases it, or cut off
// part-way. Thread-safe.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

struct HostReply {
  int status = 200;
  std::string body;
  // Bytes of the body actually sent before the connection is closed; the header still
  // announces the whole body. SIZE_MAX: all.
  size_t sendBytes = SIZE_MAX;
  // Held before the answer until release() is called (setting a held reply re-arms it).
  bool hold = false;
};

class UpdateHost {
 public:
  UpdateHost();
  ~UpdateHost();
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  // "127.0.0.1:<port>", as the updateHost setting takes it.
  std::string host() const;
  // "https://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;
  // The certificate to trust.
  const std::filesystem::path& caFile() const { return caFile_; }

  // Unknown paths answer 404.
  void set(const std::string& path, HostReply reply);
  // Requests seen for path so far (counted when they arrive, before any hold).
  int hits(const std::string& path) const;
  // Waits until path has had n requests; false after timeout.
  bool waitForHits(const std::string& path, int n, std::chrono::milliseconds timeout) const;
  // Lets every held reply go.
  void release();

 private:
  struct Tls;
  void acceptLoop(std::stop_token stop);
  void serveOne(int fd);

  TempDir dir_;
  std::filesystem::path caFile_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, HostReply> replies_;  // guarded by mu_
  std::map<std::string, int> hits_;           // guarded by mu_
  bool released_ = false;                     // guarded by mu_
  std::list<std::jthread> connections_;       // guarded by mu_
  std::jthread acceptor_;
};

}  // namespace velmora::testing
