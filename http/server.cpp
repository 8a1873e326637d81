// The server: Asio for sockets, Beast for request parsing. Responses are framed here, so a
// small reply leaves in one write and file bodies go straight from the file to the socket.
// The only translation unit of the project that includes Boost.
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/strings.h"
#include "http/http.h"
#include "http/reply.h"
#include "platform/frozen_pages.h"
#include "platform/peer_closed.h"
#include "platform/process_limits.h"
#include "platform/send_file.h"
#include "platform/send_now.h"

namespace velmora::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// A small flat_buffer caps upload speed; 256 KiB reads keep up with the disk.
constexpr size_t kReadBuffer = 256 * 1024;
// Replies up to this size go out whole with a Content-Length; longer ones stream.
constexpr size_t kWriteBuffer = 64 * 1024;
constexpr uint64_t kLendFrom = 32 * 1024;
// Header fields a reply has room for before its list grows: a file answer sets about ten.
constexpr size_t kReplyFields = 16;
// Unread body bytes skipped after a reply to keep the connection; beyond this it closes.
constexpr size_t kDrainLimit = 256 * 1024;
// How long, and for how many bytes, a connection closing on an unread body keeps reading.
constexpr auto kLingerTime = 2s;
constexpr size_t kLingerBytes = 64u << 20;
constexpr size_t kHeaderLimit = 1 << 20;
// The parser keeps a chunk-size line or trailer it has not finished in the read buffer, and
// only the header has a limit of its own: this cap bounds what one connection can make us hold.
constexpr size_t kBufferLimit = kHeaderLimit + kReadBuffer;
// Connections per server never exceed this, nor half of what the descriptor limit leaves
// after a reserve for the rest of the process (pipes of children, files, the log).
constexpr size_t kMaxConnections = 4096;
constexpr size_t kDescriptorReserve = 128;
constexpr size_t kMinConnections = 16;
constexpr auto kAcceptLogGap = 1s;
constexpr auto kGoneTick = 50ms;
// After a reply, how long the connection's thread looks for the client's next request
// before it sleeps in a read: a keep-alive client often sends it within microseconds, and
// catching it awake saves a sleep and a wake-up per request. Between looks it yields, so
// the other connections' threads on a busy core lose nothing to the wait.
constexpr auto kNextRequestSpin = std::chrono::microseconds(20);

int64_t ticksOf(Deadline d) { return d ? d->time_since_epoch().count() : 0; }
int64_t nowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
// How often the watch looks for a client that closed while its handler watches for that.
int64_t goneTicks() { return std::chrono::steady_clock::duration(kGoneTick).count(); }

size_t connectionCap(size_t configured) {
  if (configured != 0) return configured;
  size_t limit = platform::openFileLimit();
  if (limit == 0) return kMinConnections;
  size_t spare = limit > kDescriptorReserve ? limit - kDescriptorReserve : 0;
  return std::clamp(spare / 2, kMinConnections, kMaxConnections);
}

// When the watch thread next has to look at the deadlines. A deadline set earlier than that
// wakes it; otherwise it sleeps, so a server with no deadline pending costs nothing.
class WakeSchedule {
 public:
  void armed(int64_t ticks) {
    if (ticks == 0 || ticks >= next_.load()) return;
    MutexLock lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }
  // A connection ended: its socket is closed when the watch reaps it.
  void wakeNow() { armed(1); }
  // Before a scan: deadlines set from now on wake the coming sleep.
  void scanning() {
    MutexLock lock(mu_);
    next_ = kNever;
    woken_ = false;
  }
  // Sleeps until the earliest deadline the scan found, a sooner one is set, or stop.
  void sleepUntil(int64_t earliest, std::stop_token stop) {
    MutexLock lock(mu_);
    if (woken_) return;
    next_ = earliest;
    auto pred = [this]() REQUIRES(mu_) { return woken_; };
    if (earliest == kNever) {
      cv_.wait(lock, stop, pred);
    } else {
      auto at = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(earliest));
      cv_.wait_until(lock, stop, at, pred);
    }
  }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  Mutex mu_;
  std::condition_variable_any cv_;
  std::atomic<int64_t> next_{kNever};
  bool woken_ GUARDED_BY(mu_) = false;
};

// Logs a recurring failure at most once a gap, with how often it happened meanwhile.
class ThrottledLog {
 public:
  explicit ThrottledLog(std::string what) : what_(std::move(what)) {}
  void note(std::string_view detail) {
    MutexLock lock(mu_);
    auto now = std::chrono::steady_clock::now();
    ++count_;
    if (now - last_ < kAcceptLogGap) return;
    if (count_ == 1) {
      logf("http: {}: {}", what_, detail);
    } else {
      logf("http: {}: {} ({} times)", what_, detail, count_);
    }
    last_ = now;
    count_ = 0;
  }

 private:
  Mutex mu_;
  const std::string what_;
  std::chrono::steady_clock::time_point last_ GUARDED_BY(mu_){};
  uint64_t count_ GUARDED_BY(mu_) = 0;
};

// One accepted connection. Its thread runs the request loop; the watchdog cuts the socket
// when a deadline passes, which ends any blocked read, write or sendfile. The socket is
// closed only by the destructor, under the server's lock.
struct Conn {
  Conn(tcp::socket s, WakeSchedule& w) : socket(std::move(s)), wake(w) {}
  tcp::socket socket;
  WakeSchedule& wake;
  std::atomic<int64_t> readDeadline{0};  // steady clock ticks; 0: none
  std::atomic<int64_t> writeDeadline{0};
  std::atomic<bool> done{false};
  // Raised by the watchdog when the client has closed while a handler watches for that.
  std::stop_source gone;
  std::atomic<bool> watchGone{false};
  std::jthread thread;  // last member: joined before the socket goes

  void setReadDeadline(int64_t ticks) {
    readDeadline = ticks;
    wake.armed(ticks);
  }
  void setWriteDeadline(int64_t ticks) {
    writeDeadline = ticks;
    wake.armed(ticks);
  }

  void cut() {
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

// Go's header rule: a line break inside a name or value becomes a blank, so no handler can
// split the header by echoing request text.
void appendClean(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.append(s);
  std::replace_if(
      out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
      [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
}

std::optional<uint64_t> parseLength(std::string_view s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool bodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

Error netError(std::string context, const error_code& ec) {
  ErrorKind kind = ec == net::error::timed_out ? ErrorKind::kTimeout : ErrorKind::kClosed;
  return Error::wrap(std::move(context), Error(ec.message(), kind, ec.value()));
}

class ConnWriter final : public ResponseWriter {
 public:
  ConnWriter(Conn& conn, bool head, unsigned version, bool keepAlive)
      : conn_(conn), head_(head), http10_(version < 11), keepAlive_(keepAlive) {
    header_.reserve(kReplyFields);
  }

  Headers& header() override { return header_; }
  void writeHeader(int status) override {
    if (status_ == 0) status_ = status;
  }
  bool headerSent() const override { return committed_; }
  void setWriteDeadline(Deadline d) override { conn_.setWriteDeadline(ticksOf(d)); }
  void setReadDeadline(Deadline d) override { conn_.setReadDeadline(ticksOf(d)); }
  std::stop_token clientGone() override {
    conn_.watchGone = true;
    conn_.wake.armed(nowTicks() + goneTicks());
    return conn_.gone.get_token();
  }

  Status write(std::string_view data) override {
    writeHeader(200);
    if (failed_) return fail(*failed_);
    if (!bodyAllowed(status_)) return {};
    if (!committed_) {
      pending_.append(data);
      return pending_.size() >= kWriteBuffer ? commit(false) : Status{};
    }
    if (auto s = payOwed(); !s) return s;
    return sendBody(data);
  }

  Status flush() override {
    writeHeader(200);
    if (failed_) return fail(*failed_);
    return committed_ ? payOwed() : commit(false);
  }

  bool offer(std::span<const std::string_view> pieces) override {
    writeHeader(200);
    if (failed_ || !bodyAllowed(status_) || head_) return false;  // a failed writer fails the next call
    uint64_t count = 0;
    for (std::string_view p : pieces) count += p.size();
    if (count == 0) return true;
    if (!committed_) {
      for (std::string_view p : pieces) pending_.append(p);
      return false;
    }
    if (auto s = checkLength(count); !s) {
      (void)broken(s.error());
      return false;
    }
    written_ += count;
    Framing frame = framing(count);
    std::vector<std::string_view> parts;
    parts.reserve(pieces.size() + 2);
    parts.push_back(frame.head);
    parts.insert(parts.end(), pieces.begin(), pieces.end());
    parts.push_back(frame.tail);
    size_t sent = 0;
    if (owed_.empty()) {
      auto n = platform::sendNow(static_cast<intptr_t>(conn_.socket.native_handle()), parts);
      if (!n) {
        (void)broken(n.error());
        return false;
      }
      sent = *n;
    }
    // What the socket did not take waits, copied, for the handler's thread.
    for (std::string_view p : parts) {
      size_t skip = std::min(sent, p.size());
      sent -= skip;
      owed_.append(p.substr(skip));
    }
    return owed_.empty();
  }

  Status writeFrozen(std::span<const std::string_view> pieces) override {
    writeHeader(200);
    if (failed_) return fail(*failed_);
    if (!bodyAllowed(status_)) return {};
    if (!committed_) {
      if (auto s = commit(false); !s) return s;
    }
    if (auto s = payOwed(); !s) return s;
    uint64_t count = 0;
    for (std::string_view p : pieces) count += p.size();
    if (head_ || count == 0) return {};
    if (auto s = checkLength(count); !s) return s;
    Framing frame = framing(count);
    // A few bytes go out in one gathering write: copying them costs less than the calls
    // that lend their pages (a size line, the pages, the line end, the move to the socket).
    const bool lend = count >= kLendFrom;
    if (lend && !frozenAsked_) {
      frozen_ = platform::newFrozenSender();
      frozenAsked_ = true;
    }
    if (lend && frozen_) {
      auto sent =
          frozen_->send(static_cast<intptr_t>(conn_.socket.native_handle()), frame.head, pieces, frame.tail);
      if (!sent) return broken(sent.error());
    } else {
      std::vector<net::const_buffer> parts{net::buffer(frame.head)};
      for (std::string_view p : pieces) parts.push_back(net::buffer(p.data(), p.size()));
      parts.push_back(net::buffer(frame.tail.data(), frame.tail.size()));
      if (auto sent = sendBuffers(parts); !sent) return sent;
    }
    written_ += count;
    return {};
  }

  Status writeFile(platform::FileReader& file, uint64_t offset, uint64_t count) override {
    writeHeader(200);
    if (failed_) return fail(*failed_);
    if (!bodyAllowed(status_) || count == 0) return {};
    // A small piece goes out with the header in one write, not as a header and a sendfile
    // of its own: a range request then costs the client one packet instead of two.
    if (!committed_ && !head_ && pending_.size() + count < kWriteBuffer) {
      // Read straight into the buffer behind what is already there.
      const size_t at = pending_.size();
      pending_.resize(at + static_cast<size_t>(count));
      for (size_t got = 0; got < count;) {
        auto n = file.readAt(pending_.data() + at + got, static_cast<size_t>(count) - got, offset + got);
        if (!n || *n == 0) {
          pending_.resize(at);
          return broken(n ? Error("read: file ended early", ErrorKind::kInvalid) : n.error());
        }
        got += *n;
      }
      return {};
    }
    if (!committed_) {
      if (auto s = commit(false); !s) return s;
    }
    if (auto s = payOwed(); !s) return s;
    if (head_) return {};
    if (auto s = checkLength(count); !s) return s;
    if (chunked_) {
      if (auto s = sendRaw(fmt::format("{:x}\r\n", count)); !s) return s;
    }
    auto sent = file.sendTo(static_cast<intptr_t>(conn_.socket.native_handle()), offset, count);
    if (!sent) return broken(sent.error());
    written_ += count;
    return chunked_ ? sendRaw("\r\n") : Status{};
  }

  // Ends the response: sends what is still buffered, or the last chunk.
  void finish() {
    writeHeader(200);
    if (failed_) return;
    if (!committed_) {
      (void)commit(true);
    } else if (!payOwed()) {
      return;
    } else if (chunked_) {
      (void)sendRaw("0\r\n\r\n");
    }
    if (declared_ && written_ < *declared_ && !head_ && bodyAllowed(status_)) closeAfter_ = true;
  }

  // Forgets the status, header and buffered body of a reply not yet sent, so an error
  // answer can take its place.
  void discard() {
    status_ = 0;
    header_ = Headers();
    pending_.clear();
  }

  // 100 Continue may only precede the real answer.
  void sendContinue() {
    if (!committed_ && !failed_) (void)sendRaw("HTTP/1.1 100 Continue\r\n\r\n");
  }

  bool keepConnection() const { return keepAlive_ && !closeAfter_ && !failed_; }

 private:
  // What goes around count body bytes sent as one piece: a chunk's size line and end.
  struct Framing {
    std::string head;
    std::string_view tail;
  };
  Framing framing(uint64_t count) const {
    if (!chunked_) return {};
    return {fmt::format("{:x}\r\n", count), "\r\n"};
  }

  Status checkLength(uint64_t n) {
    if (declared_ && written_ + n > *declared_) {
      return fail("http: wrote more than the declared Content-Length", ErrorKind::kInvalid);
    }
    return {};
  }

  Status sendBody(std::string_view data) {
    if (head_ || data.empty()) return {};
    if (auto s = checkLength(data.size()); !s) return s;
    written_ += data.size();
    if (!chunked_) return sendRaw(data);
    std::string size = fmt::format("{:x}\r\n", data.size());
    std::array<net::const_buffer, 3> parts{net::buffer(size), net::buffer(data), net::buffer("\r\n", 2)};
    return sendBuffers(parts);
  }

  // Sends the status line and header, with the buffered body when final is true.
  Status commit(bool final) {
    committed_ = true;
    std::string body = std::move(pending_);
    pending_.clear();
    bool allowed = bodyAllowed(status_);
    if (auto cl = header_.get("Content-Length"); !cl.empty()) declared_ = parseLength(cl);
    if (allowed && !header_.has("Content-Length") && !header_.has("Transfer-Encoding")) {
      if (final) {
        header_.set("Content-Length", std::to_string(body.size()));
        declared_ = body.size();
      } else if (!head_ && !http10_) {
        header_.set("Transfer-Encoding", "chunked");
        chunked_ = true;
      } else if (!head_) {
        closeAfter_ = true;  // HTTP/1.0 without a length: the end of the stream ends the body
      }
    }
    if (equalFoldAscii(header_.get("Connection"), "close")) closeAfter_ = true;
    header_.remove("Connection");
    if (!keepAlive_ || closeAfter_) {
      header_.add("Connection", "close");
    } else if (http10_) {
      header_.add("Connection", "keep-alive");
    }

    size_t headSize = 64;
    for (const auto& [name, value] : header_.fields()) headSize += name.size() + value.size() + 4;
    std::string head;
    head.reserve(headSize);
    head.append("HTTP/1.1 ").append(std::to_string(status_)).append(" ");
    auto reason = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status_)));
    head.append(reason == "<unknown-status>" ? "status code " + std::to_string(status_)
                                             : std::string(reason.data(), reason.size()));
    head.append("\r\n");
    for (const auto& [name, value] : header_.fields()) {
      appendClean(head, name);
      head.append(": ");
      appendClean(head, value);
      head.append("\r\n");
    }
    head.append("\r\n");
    if (head_ || !allowed || body.empty()) return sendRaw(head);
    if (auto s = checkLength(body.size()); !s) return s;
    written_ += body.size();
    if (chunked_) {
      std::string size = fmt::format("{:x}\r\n", body.size());
      std::array<net::const_buffer, 4> parts{net::buffer(head), net::buffer(size), net::buffer(body),
                                             net::buffer("\r\n", 2)};
      return sendBuffers(parts);
    }
    std::array<net::const_buffer, 2> parts{net::buffer(head), net::buffer(body)};
    return sendBuffers(parts);
  }

  // What offer() could not send, before anything that follows it.
  Status payOwed() {
    if (owed_.empty()) return {};
    std::string owed = std::exchange(owed_, {});
    return sendRaw(owed);
  }

  Status sendRaw(std::string_view data) {
    std::array<net::const_buffer, 1> parts{net::buffer(data)};
    return sendBuffers(parts);
  }

  template <class Buffers>
  Status sendBuffers(const Buffers& parts) {
    error_code ec;
    net::write(conn_.socket, parts, ec);
    if (ec) return broken(netError("write", ec));
    return {};
  }

  Status broken(Error e) {
    failed_ = e;
    closeAfter_ = true;
    return fail(std::move(e));
  }

  Conn& conn_;
  Headers header_;
  const bool head_;
  const bool http10_;
  const bool keepAlive_;
  int status_ = 0;
  bool committed_ = false;
  bool chunked_ = false;
  bool closeAfter_ = false;
  std::optional<uint64_t> declared_;
  uint64_t written_ = 0;
  std::string pending_;
  std::string owed_;  // body bytes offer() left to the handler's thread
  std::optional<Error> failed_;
  // Asked for by the first writeFrozen; none where pages cannot be lent.
  std::unique_ptr<platform::FrozenSender> frozen_;
  bool frozenAsked_ = false;
};

using Parser = bhttp::request_parser<bhttp::buffer_body>;

// The request body, read on demand; answers "Expect: 100-continue" the first time the
// handler asks for bytes, as the client waits for it before sending. A body of known length
// is simply the next bytes of the stream, so it goes from the socket straight into the
// handler's buffer; a chunked one is read through the parser.
class ParserBody final : public BodySource {
 public:
  ParserBody(Conn& conn, beast::flat_buffer& buf, Parser& parser, ConnWriter& w, bool expectContinue)
      : conn_(conn), buf_(buf), parser_(parser), w_(w), expectContinue_(expectContinue) {
    if (auto length = parser.content_length_remaining(); length && !parser.chunked()) left_ = *length;
  }

  Result<size_t> read(char* out, size_t max) override {
    if (done() || max == 0) return size_t{0};
    if (expectContinue_ && !continued_) {
      continued_ = true;
      w_.sendContinue();
    }
    if (left_) return readDirect(out, max);
    auto& body = parser_.get().body();
    body.data = out;
    body.size = max;
    error_code ec;
    try {
      bhttp::read(conn_.socket, buf_, parser_, ec);
    } catch (const std::exception& e) {
      // A trailer field larger than the parser's field storage holds.
      return fail("read body: " + std::string(e.what()), ErrorKind::kInvalid);
    }
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return fail(netError("read body", ec));
    return max - body.size;
  }

  bool done() const { return left_ ? *left_ == 0 : parser_.is_done(); }
  // True when the client may still be waiting for permission to send the body.
  bool continuePending() const { return expectContinue_ && !continued_; }

 private:
  // First what arrived with the header, then from the socket; never past the body's end.
  Result<size_t> readDirect(char* out, size_t max) {
    auto want = net::buffer(out, static_cast<size_t>(std::min<uint64_t>(max, *left_)));
    size_t n = 0;
    if (buf_.size() > 0) {
      n = net::buffer_copy(want, buf_.data());
      buf_.consume(n);
    } else {
      error_code ec;
      n = conn_.socket.read_some(want, ec);
      // The words the parser uses for a body cut short.
      if (ec == net::error::eof) ec = bhttp::error::partial_message;
      if (ec) return fail(netError("read body", ec));
    }
    *left_ -= n;
    return n;
  }

  Conn& conn_;
  beast::flat_buffer& buf_;
  Parser& parser_;
  ConnWriter& w_;
  const bool expectContinue_;
  bool continued_ = false;
  std::optional<uint64_t> left_;  // body bytes still to come, when the length is known
};

void splitTarget(Request& r) {
  size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
}

void replyAndClose(Conn& conn, std::string_view statusLine) {
  std::string msg =
      fmt::format("HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n{}",
                  statusLine, statusLine);
  error_code ec;
  net::write(conn.socket, net::buffer(msg), ec);
}

// Only plain "chunked" is a coding we read; anything else would be taken as an empty body
// and the rest read as the next request.
bool supportedTransferCoding(const bhttp::request_parser<bhttp::buffer_body>::value_type& msg) {
  size_t fields = msg.count(bhttp::field::transfer_encoding);
  if (fields == 0) return true;
  if (fields > 1) return false;
  auto coding = msg[bhttp::field::transfer_encoding];
  return equalFoldAscii(trimSpace(std::string_view(coding.data(), coding.size())), "chunked");
}

}  // namespace

struct Server::Impl {
  ServerOptions options;
  // Connections only do blocking I/O, so their sockets belong to a context nothing runs:
  // Asio registers each socket with its context's event queue, and a thread waiting on it
  // would wake for every packet any connection receives.
  net::io_context connContext;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  Handler handler;
  std::stop_source stopSource;
  size_t maxConns = 0;
  Mutex mu;
  std::list<std::unique_ptr<Conn>> conns GUARDED_BY(mu);
  WakeSchedule wake;
  ThrottledLog acceptErrors{"accept error"};
  ThrottledLog refusals{"connection refused"};
  std::jthread acceptThread;
  std::jthread watchThread;
  Mutex stopMu;
  std::condition_variable_any stoppedCv;
  bool stopping GUARDED_BY(stopMu) = false;
  bool stopped GUARDED_BY(stopMu) = false;
  std::string address;  // as bound, kept after stop
  uint16_t port = 0;

  void accept() {
    acceptor.async_accept(connContext, [this](error_code ec, tcp::socket s) {
      if (stopSource.stop_requested() || ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors and the like: pause instead of spinning, then go on.
        acceptErrors.note(ec.message());
        std::this_thread::sleep_for(10ms);
      } else {
        startConn(std::move(s));
      }
      accept();
    });
  }

  void startConn(tcp::socket s) {
    error_code ec;
    s.set_option(tcp::no_delay(true), ec);
#ifdef _WIN32
    // Winsock does not end a send or receive blocked in another thread when the socket is
    // shut down, so a cut could leave a stalled client's thread (and a stop) waiting for
    // ever. Non-blocking underneath, each call waits in select, which a shutdown ends; to
    // the handler the socket still blocks.
    s.native_non_blocking(true, ec);
#endif
    auto conn = std::make_unique<Conn>(std::move(s), wake);
    Conn* c = conn.get();
    MutexLock lock(mu);
    std::erase_if(conns, [](const auto& x) { return x->done.load(); });
    if (conns.size() >= maxConns) {
      refusals.note(fmt::format("{} connections open", conns.size()));
      return;  // the socket closes with conn
    }
    conns.push_back(std::move(conn));
    try {
      c->thread = std::jthread([this, c] {
        serveConn(*c);
        c->done = true;
        wake.wakeNow();
      });
    } catch (const std::system_error& e) {
      // No thread to serve it: close this one and keep accepting.
      conns.pop_back();
      refusals.note(fmt::format("no thread: {}", e.what()));
    }
  }

  void watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
      wake.scanning();
      int64_t earliest = std::numeric_limits<int64_t>::max();
      {
        MutexLock lock(mu);
        std::erase_if(conns, [](const auto& x) { return x->done.load(); });
        int64_t now = nowTicks();
        for (auto& c : conns) {
          int64_t r = c->readDeadline, w = c->writeDeadline;
          if ((r != 0 && r <= now) || (w != 0 && w <= now)) {
            c->readDeadline = 0;
            c->writeDeadline = 0;
            c->cut();
            continue;
          }
          if (r != 0) earliest = std::min(earliest, r);
          if (w != 0) earliest = std::min(earliest, w);
          if (c->watchGone && !c->done) {
            if (platform::peerClosed(static_cast<intptr_t>(c->socket.native_handle()))) {
              c->watchGone = false;
              c->gone.request_stop();
            } else {
              earliest = std::min(earliest, now + goneTicks());
            }
          }
        }
      }
      wake.sleepUntil(earliest, stop);
    }
  }

  // True when the next request (or an error) is there within the spin; never blocks.
  static bool nextRequestSoon(Conn& c) {
    error_code ec;
    auto until = std::chrono::steady_clock::now() + kNextRequestSpin;
    do {
      if (c.socket.available(ec) > 0 || ec) return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  void serveConn(Conn& c) {
    beast::flat_buffer buf(kBufferLimit);
    buf.reserve(kReadBuffer);
    error_code ec;
    auto remote = c.socket.remote_endpoint(ec);
    std::string remoteAddr =
        ec ? std::string() : remote.address().to_string() + ":" + std::to_string(remote.port());
    for (bool first = true; !stopSource.stop_requested(); first = false) {
      if (!first && buf.size() == 0) {
        bool soon = nextRequestSoon(c);
        if (!soon) c.setReadDeadline(ticksOf(std::chrono::steady_clock::now() + options.idleTimeout));
        size_t n = c.socket.read_some(buf.prepare(kReadBuffer), ec);
        if (!soon) c.setReadDeadline(0);
        if (ec || n == 0) break;
        buf.commit(n);
      }
      if (!serveOne(c, buf, remoteAddr)) break;
    }
    // Only shut down here: the watchdog may still touch the socket, so the descriptor is
    // closed when the connection is reaped, and its number cannot be reused before that.
    c.cut();
  }

  // One request and its reply; false when the connection must close.
  bool serveOne(Conn& c, beast::flat_buffer& buf, const std::string& remoteAddr) {
    Parser parser;
    parser.header_limit(kHeaderLimit);
    // boost::none would refuse every body with a length; the largest integer means none.
    parser.body_limit(std::numeric_limits<uint64_t>::max());
    c.setReadDeadline(ticksOf(std::chrono::steady_clock::now() + options.readHeaderTimeout));
    error_code ec;
    try {
      bhttp::read_header(c.socket, buf, parser, ec);
    } catch (const std::exception&) {
      // A field larger than the parser's field storage holds, under the header limit.
      c.setReadDeadline(0);
      replyAndClose(c, "431 Request Header Fields Too Large");
      return false;
    }
    c.setReadDeadline(0);
    if (ec) {
      if (ec == bhttp::error::header_limit) {
        replyAndClose(c, "431 Request Header Fields Too Large");
      } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                 ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
        replyAndClose(c, "400 Bad Request");
      }
      return false;
    }
    auto& msg = parser.get();
    if (!supportedTransferCoding(msg)) {
      replyAndClose(c, "501 Not Implemented");
      return false;
    }
    if (msg.count(bhttp::field::host) > 1) {
      replyAndClose(c, "400 Bad Request");
      return false;
    }
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    splitTarget(req);
    req.headers.reserve(static_cast<size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& f : msg) req.headers.add(std::string(f.name_string()), std::string(f.value()));
    req.host = req.headers.get("Host");
    req.remoteAddr = remoteAddr;
    if (auto cl = parser.content_length()) req.contentLength = *cl;
    req.stop = stopSource.get_token();

    c.watchGone = false;
    ConnWriter w(c, req.method == "HEAD", msg.version(), parser.keep_alive());
    bool expectContinue = equalFoldAscii(req.headers.get("Expect"), "100-continue") && msg.version() >= 11;
    ParserBody body(c, buf, parser, w, expectContinue);
    if (!parser.is_done()) req.body = &body;

    c.setWriteDeadline(ticksOf(std::chrono::steady_clock::now() + options.writeTimeout));
    try {
      handler(req, w);
    } catch (const std::exception& e) {
      logf("http: panic serving {}: {}", remoteAddr, e.what());
      // Once the header is out, a cut connection is the only honest end of the reply.
      if (w.headerSent()) return false;
      w.discard();
      replyText(w, 500, "Internal Server Error");
    }
    w.finish();
    c.setWriteDeadline(0);
    c.setReadDeadline(0);
    if (body.done()) return w.keepConnection();
    // A client that waits for 100 Continue never sends the body: the stream is unusable.
    if (body.continuePending()) return false;
    if (w.keepConnection()) {
      c.setReadDeadline(ticksOf(std::chrono::steady_clock::now() + options.readHeaderTimeout));
      std::string scratch(64 * 1024, '\0');
      size_t drained = 0;
      while (!body.done() && drained <= kDrainLimit) {
        auto n = body.read(scratch.data(), scratch.size());
        if (!n || *n == 0) break;
        drained += *n;
      }
      c.setReadDeadline(0);
      if (body.done()) return true;
    }
    lingerBeforeClose(c);
    return false;
  }

  // The client may still be sending a body the reply did not wait for. Closing with its
  // bytes unread would answer them with a reset, which can destroy the reply before the
  // client reads it; so our side ends first, and what still comes is read and dropped, for
  // a while.
  void lingerBeforeClose(Conn& c) {
    error_code ec;
    c.socket.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    c.setReadDeadline(ticksOf(std::chrono::steady_clock::now() + kLingerTime));
    std::string scratch(64 * 1024, '\0');
    for (size_t dropped = 0; dropped < kLingerBytes && !stopSource.stop_requested();) {
      size_t n = c.socket.read_some(net::buffer(scratch), ec);
      if (ec || n == 0) break;
      dropped += n;
    }
    c.setReadDeadline(0);
  }

  void stop() {
    {
      MutexLock lock(stopMu);
      if (stopping) {
        stoppedCv.wait(lock, [&]() REQUIRES(stopMu) { return stopped; });
        return;
      }
      stopping = true;
    }
    stopSource.request_stop();
    ioc.stop();
    if (acceptThread.joinable()) acceptThread.join();
    error_code ec;
    acceptor.close(ec);
    std::list<std::unique_ptr<Conn>> all;
    {
      MutexLock lock(mu);
      for (auto& c : conns) c->cut();
      all.swap(conns);
    }
    all.clear();  // joins every connection thread
    watchThread.request_stop();
    if (watchThread.joinable()) watchThread.join();
    MutexLock lock(stopMu);
    stopped = true;
    stoppedCv.notify_all();
  }
};

Result<std::unique_ptr<Server>> Server::listen(const std::string& addr, ServerOptions options) {
  auto parts = splitHostPort(addr);
  uint16_t port = 0;
  error_code ec;
  net::ip::address ip;
  if (parts) {
    ip = net::ip::make_address(parts->first, ec);
    auto [p, perr] = std::from_chars(parts->second.data(), parts->second.data() + parts->second.size(), port);
    if (perr != std::errc() || p != parts->second.data() + parts->second.size())
      ec = net::error::invalid_argument;
  }
  if (!parts || ec) return fail("listen tcp " + addr + ": bad address", ErrorKind::kInvalid);

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->maxConns = connectionCap(options.maxConnections);
  tcp::endpoint ep(ip, port);
  auto failWith = [&](const char* op) {
    bool busy = ec == net::error::address_in_use;
    // A taken port reads the same on every platform (Windows has its own long sentence).
    std::string text = busy ? "address already in use" : ec.message();
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    ErrorKind kind = busy ? ErrorKind::kBusy : ErrorKind::kOther;
    return fail(Error(fmt::format("listen tcp {}: {}: {}", addr, op, text), kind, ec.value()));
  };
  impl->acceptor.open(ep.protocol(), ec);
  if (ec) return failWith("socket");
    // POSIX: a restart may bind again while old connections linger in TIME_WAIT. Windows lets
    // any program take over a port bound that way, so there the address is held exclusively.
#ifdef _WIN32
  impl->acceptor.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
  impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  impl->acceptor.bind(ep, ec);
  if (ec) return failWith("bind");
  impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return failWith("listen");
  auto bound = impl->acceptor.local_endpoint(ec);
  impl->port = bound.port();
  std::string host = bound.address().to_string();
  impl->address = (bound.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(impl->port);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

uint16_t Server::port() const { return impl_->port; }

std::string Server::address() const { return impl_->address; }

void Server::serve(Handler handler) {
  impl_->handler = std::move(handler);
  impl_->accept();
  impl_->acceptThread = std::jthread([this] { impl_->ioc.run(); });
  impl_->watchThread = std::jthread([this](std::stop_token st) { impl_->watch(st); });
}

void Server::stop() { impl_->stop(); }

void Server::join() {
  MutexLock lock(impl_->stopMu);
  impl_->stoppedCv.wait(lock, [&]() REQUIRES(impl_->stopMu) { return impl_->stopped; });
}

}  // namespace velmora::http
