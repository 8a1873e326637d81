#include "menu/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <list>
#include <mutex>
#include <thread>

#include "base/strings.h"

namespace velmora::menu {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it != headers.end() ? it->second : std::string();
}

namespace {

// No route reads a body; anything larger is not our page talking.
constexpr uint64_t kMaxRequestBody = 64 * 1024;

Request toRequest(const http::request<http::string_body>& in) {
  Request r;
  const auto method = in.method_string();
  r.method = std::string(method.data(), method.size());
  const auto target = in.target();
  const std::string_view whole(target.data(), target.size());
  size_t q = whole.find('?');
  r.path = std::string(whole.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(whole.substr(q + 1));
  for (const auto& field : in) {
    const auto name = field.name_string();
    const auto value = field.value();
    r.headers.emplace(toLowerAscii(std::string_view(name.data(), name.size())), std::string(value.data(), value.size()));
  }
  return r;
}

class Connection {
 public:
  explicit Connection(tcp::socket socket) : socket_(std::move(socket)) {}

  void run(const Handler& handler) {
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      boost::system::error_code ec;
      http::read(socket_, buffer, parser, ec);
      if (ec) break;
      const auto& in = parser.get();
      Reply reply = handler(toRequest(in));
      http::response<http::string_body> out{static_cast<http::status>(reply.status), in.version()};
      if (!reply.contentType.empty()) out.set(http::field::content_type, reply.contentType);
      out.set(http::field::cache_control, "no-store");
      out.body() = std::move(reply.body);
      out.keep_alive(in.keep_alive());
      out.prepare_payload();
      http::write(socket_, out, ec);
      if (ec || !out.keep_alive()) break;
    }
    std::lock_guard lock(mu_);
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    done_ = true;
  }

  // From the server's destructor: wakes a read that waits for the next request.
  void interrupt() {
    std::lock_guard lock(mu_);
    if (done_) return;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
  }

  bool done() {
    std::lock_guard lock(mu_);
    return done_;
  }

 private:
  tcp::socket socket_;
  std::mutex mu_;
  bool done_ = false;  // guarded by mu_
};

class BeastServer final : public HttpServer {
 public:
  BeastServer() : acceptor_(io_) {}

  ~BeastServer() override {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    acceptThread_ = {};  // joins once the loop has run out of work
    std::lock_guard lock(mu_);
    for (Worker& w : workers_) w.connection->interrupt();
    workers_.clear();  // joins each connection thread
  }

  Status open() {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(Error("listen 127.0.0.1:0: " + ec.message(), ErrorKind::kOther, ec.value()));
    port_ = acceptor_.local_endpoint().port();
    return {};
  }

  uint16_t port() const override { return port_; }

  void serve(Handler handler) override {
    handler_ = std::move(handler);
    acceptNext();
    acceptThread_ = std::jthread([this] { io_.run(); });
  }

 private:
  struct Worker {
    std::shared_ptr<Connection> connection;
    std::jthread thread;
  };

  void acceptNext() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (!ec) start(std::move(socket));
      acceptNext();
    });
  }

  void start(tcp::socket socket) {
    socket.set_option(tcp::no_delay(true));
    auto connection = std::make_shared<Connection>(std::move(socket));
    std::lock_guard lock(mu_);
    workers_.remove_if([](Worker& w) { return w.connection->done(); });
    workers_.push_back({connection, std::jthread([this, connection] { connection->run(handler_); })});
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  Handler handler_;  // set before the first accept, read-only after
  std::mutex mu_;
  std::list<Worker> workers_;  // guarded by mu_
  std::jthread acceptThread_;
};

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::listenLoopback() {
  auto server = std::make_unique<BeastServer>();
  if (auto opened = server->open(); !opened) return fail(opened.error());
  return std::unique_ptr<HttpServer>(std::move(server));
}

}  // namespace velmora::menu
