#pragma once
// Test helpers: a server on an ephemeral loopback port and a one-call client.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/http_client.h"
#include "http/http.h"

namespace velmora::http::testing {

// Serves handler on 127.0.0.1 with a system-chosen port until destroyed.
class TestServer {
 public:
  explicit TestServer(Handler handler, ServerOptions options = {}) {
    auto s = Server::listen("127.0.0.1:0", options);
    if (!s) throw std::runtime_error(s.error().message());
    server_ = std::move(*s);
    server_->serve(std::move(handler));
  }
  Server& server() { return *server_; }
  std::string url(std::string_view target) const {
    return "http://" + server_->address() + std::string(target);
  }

 private:
  std::unique_ptr<Server> server_;
};

inline HttpResponse fetch(const std::string& url, std::string method = "GET",
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          std::string body = {}) {
  HttpRequest r;
  r.url = url;
  r.method = std::move(method);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.timeout = std::chrono::seconds(10);
  auto resp = httpFetch(r);
  if (!resp) ADD_FAILURE() << url << ": " << resp.error().message();
  return resp ? *resp : HttpResponse{};
}

}  // namespace velmora::http::testing
