#pragma once
// The menu's own small HTTP/1.1 server on 127.0.0.1. Every connection gets a thread of its
// own, so a slow action (an adb install) holds up no other request. No time limits: the
// only client is our page on this machine.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"

namespace velmora::menu {

struct Request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string header(const std::string& lowerName) const;
};

struct Reply {
  int status = 200;
  std::string contentType;  // empty: no Content-Type header
  std::string body;
};

using Handler = std::function<Reply(const Request&)>;

class HttpServer {
 public:
  // Binds 127.0.0.1 on a port the system chooses. Nothing is served before serve().
  static Result<std::unique_ptr<HttpServer>> listenLoopback();
  virtual ~HttpServer() = default;
  virtual uint16_t port() const = 0;
  // Starts serving on a thread of its own; handler runs on each connection's thread.
  // Destroying the server stops accepting, ends open connections and joins every thread.
  virtual void serve(Handler handler) = 0;
};

}  // namespace velmora::menu
