/*
 * Runs a small HTTPS server over OpenSSL on loopback. The constructor makes a key and certificate,
 * saves the certificate as PEM, listens and starts an acceptor thread, which gives each connection
 * a thread that answers one request and closes. mu_ guards the replies, counts, release flag and
 * thread list, while cv_ wakes both tests waiting for hits and replies being held. The destructor
 * releases held replies before it joins, or the join would wait for ever.
 */
#include "tests/support/update_host/update_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/file_ops.h"
#include "platform/process_limits.h"

namespace velmora::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("update host: ") + what);
}

}  // namespace

// A P-256 key and a self-signed certificate for 127.0.0.1, and the server context.
struct UpdateHost::Tls {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  // The OpenSSL free functions accept null, so a partly filled set can be destroyed when the
  // constructor throws.
  ~Tls() {
    SSL_CTX_free(ctx);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

UpdateHost::UpdateHost() : tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-body must not end the test process.
  platform::ignoreBrokenPipes();
  tls_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(tls_->key != nullptr, "key");
  X509* cert = tls_->cert = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starts an hour in the past, so a clock that lags a little still finds the certificate valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, tls_->key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // The issuer is the subject itself, and the key that signs is the certificate's own.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // Clients match an IP address against the alternative name, and CA:TRUE lets the certificate act
  // as its own trust root. Both are added before X509_sign because the signature covers them.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  check(X509_sign(cert, tls_->key, EVP_sha256()) > 0, "sign");
  caFile_ = dir_.path() / "ca.pem";
  std::FILE* f = velmora::openFile(caFile_, "w");
  check(f != nullptr && PEM_write_X509(f, cert) == 1, "write certificate");
  std::fclose(f);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx != nullptr && SSL_CTX_use_certificate(tls_->ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(tls_->ctx, tls_->key) == 1,
        "context");

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one, and getsockname then writes it into a.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  check(listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listenFd_, 64) == 0 &&
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0,
        "listen");
  port_ = ntohs(a.sin_port);
  // poll does not notice a stop request; a byte written to this pipe wakes it.
  check(::pipe2(wakeFd_, O_CLOEXEC) == 0, "pipe");
  // Started last, because the thread uses the socket, the pipe and the TLS context.
  acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
}

UpdateHost::~UpdateHost() {
  release();
  acceptor_.request_stop();
  char b = 0;
  (void)!::write(wakeFd_[1], &b, 1);
  acceptor_.join();
  // With the acceptor joined, no thread can be added any more. The list is swapped out so that the
  // joins run without mu_, which serveOne may still need.
  std::list<std::jthread> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  connections.clear();  // joins
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

std::string UpdateHost::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string UpdateHost::url(const std::string& path) const { return "https://" + host() + path; }

void UpdateHost::set(const std::string& path, HostReply reply) {
  std::lock_guard lock(mu_);
  // The gate is shared: arming one held reply also holds later requests for other held paths, even
  // after an earlier release().
  if (reply.hold) released_ = false;
  replies_[path] = std::move(reply);
}

int UpdateHost::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

bool UpdateHost::waitForHits(const std::string& path, int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // At least n, so a count already past n returns at once.
  return cv_.wait_for(lock, timeout, [&] {
    auto it = hits_.find(path);
    return it != hits_.end() && it->second >= n;
  });
}

void UpdateHost::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

void UpdateHost::acceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, just goes round again.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0 || stop.stop_requested()) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // A finished thread stays in the list until the destructor joins it.
    connections_.emplace_back([this, fd] { serveOne(fd); });
  }
}

// Reads to the blank line that ends the headers, or about 64 KiB, and takes the text between the
// first two spaces as the path: "GET /a?b=1 HTTP/1.1" gives "/a?b=1", so a query is part of the
// table's key. A failed handshake leaves head empty, and then nothing is counted or sent.
void UpdateHost::serveOne(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  std::string head;
  if (SSL_accept(ssl) == 1) {
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
  }
  size_t sp1 = head.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : head.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) {
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    HostReply reply{404, "404 page not found\n"};
    {
      std::unique_lock lock(mu_);
      hits_[path]++;
      // Announced before the hold, so a test can call waitForHits and then release().
      cv_.notify_all();
      // A copy, so a set() during the hold affects only later requests, and sending needs no lock.
      if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
      if (reply.hold) cv_.wait(lock, [this] { return released_; });
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    // With a body of 100 bytes and sendBytes 40, the header says 100 but 40 follow.
    out.append(reply.body, 0, std::min(reply.sendBytes, reply.body.size()));
    bool whole = reply.sendBytes >= reply.body.size();
    for (size_t at = 0; at < out.size();) {
      int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<size_t>(out.size() - at, 1 << 20)));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // A cut-off reply skips the TLS closing notice, so the client sees a broken connection and not
    // an orderly end.
    if (whole) SSL_shutdown(ssl);
  }
  // SSL_set_fd does not hand over ownership, so the descriptor is closed separately.
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace velmora::testing
