#pragma once
// The HTTP/1.1 server layer of every loopback service: a server with one thread per
// connection (long polls, event streams and uploads never starve other clients), a router of
// exact paths, and the request and response types handlers see. The server itself lives in
// server.cpp; nothing here pulls in its library.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::platform {
class FileReader;
}

namespace velmora::http {

using SteadyTime = std::chrono::steady_clock::time_point;
// A point after which the connection's reads or writes are cut off; nullopt: no limit.
using Deadline = std::optional<SteadyTime>;

// Header fields in order; names are compared without regard to ASCII case.
class Headers {
 public:
  // The first value, or "" when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every field of that name.
  void set(std::string name, std::string value);
  void add(std::string name, std::string value);
  void remove(std::string_view name);
  // Room for n fields without growing.
  void reserve(size_t n) { fields_.reserve(n); }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Where a request's body comes from; the server supplies it.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Up to max bytes into buf; 0 at the end of the body.
  virtual Result<size_t> read(char* buf, size_t max) = 0;
};

struct Request {
  std::string method;  // "GET", "POST", ... as sent
  std::string target;  // as sent: path and query
  std::string path;    // before "?", still escaped
  std::string query;   // after "?"
  Headers headers;
  std::string host;  // the "Host" header
  std::string remoteAddr;
  std::optional<uint64_t> contentLength;  // nullopt when chunked or absent
  BodySource* body = nullptr;             // null: no body
  std::stop_token stop;                   // raised when the server stops

  // First value of a query parameter, unescaped; "" when absent or badly escaped.
  std::string queryValue(std::string_view name) const;
  bool hasQuery(std::string_view name) const;
  // Up to max body bytes; 0 at the end (or when there is no body).
  Result<size_t> readSome(char* buf, size_t max);
};

// The whole body, refused with kInvalid "request body too large" when it exceeds limit
// bytes. Reads at most limit + 1 bytes.
Result<std::string> readBody(Request& request, uint64_t limit);

// The response under construction. Writes are buffered: a reply that fits the buffer goes
// out in one piece with a Content-Length; a longer one is sent as it comes (chunked unless
// the handler set Content-Length). Not thread-safe: one handler owns it.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Header fields to send; changes after the header went out have no effect.
  virtual Headers& header() = 0;
  // Fixes the status; the first call wins. write() implies 200.
  virtual void writeHeader(int status) = 0;
  // Body bytes. Fails once the client is gone or a deadline passed.
  virtual Status write(std::string_view data) = 0;
  // Sends the header and everything buffered now (streams, long polls).
  virtual Status flush() = 0;
  // Body bytes that lie in platform::FrozenBlocks and are never written again, in order:
  // lent to the socket where the platform can, instead of copied.
  virtual Status writeFrozen(std::span<const std::string_view> pieces) {
    for (std::string_view p : pieces) {
      if (auto st = write(p); !st) return st;
    }
    return {};
  }
  // Sends pieces as body bytes without waiting, from another thread while the handler's own
  // thread writes nothing: true when all went out. What the socket did not take (all of it
  // before the header went out) is kept, and goes out first with the handler's next write
  // or flush.
  virtual bool offer(std::span<const std::string_view> pieces) = 0;
  // Sends count bytes of file from offset, straight from the file to the socket where the
  // platform can, in flat memory either way.
  virtual Status writeFile(platform::FileReader& file, uint64_t offset, uint64_t count) = 0;
  // Per-response limits; the server's defaults are set before each handler runs.
  virtual void setWriteDeadline(Deadline deadline) = 0;
  virtual void setReadDeadline(Deadline deadline) = 0;
  virtual bool headerSent() const = 0;
  // Raised once the client has closed its end of the connection, watched from the first
  // call on, so a long poll or an event stream ends without waiting for a write to fail.
  virtual std::stop_token clientGone() { return {}; }
};

using Handler = std::function<void(Request&, ResponseWriter&)>;

// Exact-path routing; any other path gets 404 "404 page not found". Register every route
// before serving; lookups take no lock.
class Router {
 public:
  void handle(std::string path, Handler handler);
  bool has(std::string_view path) const;
  void operator()(Request& request, ResponseWriter& w) const;

 private:
  std::unordered_map<std::string, Handler> routes_;
};

struct ServerOptions {
  std::chrono::milliseconds readHeaderTimeout{3000};
  std::chrono::milliseconds writeTimeout{5000};
  // A keep-alive connection waiting for its next request closes after this long. A reply in
  // progress (a stream, a long poll, a download) is not idle.
  std::chrono::milliseconds idleTimeout{30000};
  // Connections past this many at once are closed as soon as they are accepted; 0: a share
  // of the process's descriptor limit, so one server cannot starve the rest of the process.
  size_t maxConnections = 0;
};

// A listening server. listen() binds; serve() starts the accept thread; stop() closes the
// listener, cuts every connection and joins all threads. Thread-safe.
class Server {
 public:
  // addr is "host:port" with a literal address; port 0 lets the system choose. The error
  // reads like "listen tcp 127.0.0.1:25345: bind: address already in use".
  static Result<std::unique_ptr<Server>> listen(const std::string& addr, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;
  // "127.0.0.1:<port>"
  std::string address() const;
  // Starts serving in the background; call once.
  void serve(Handler handler);
  void stop();
  // Blocks until stop() has finished.
  void join();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Splits "host:port" like Go's net.SplitHostPort ("[::1]:80" gives "::1"); nullopt when no
// port separator is present or the brackets do not match.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view hostport);

}  // namespace velmora::http
