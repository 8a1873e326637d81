// fake-wireproxy -c CONF: a stand-in for the tunnel program. Listens as a SOCKS5 server
// (no authentication) on the [Socks5] BindAddress of CONF and forwards CONNECT requests,
// to loopback addresses only. "FakeMode" in CONF asks for a fault:
//   exit-now      ends at once with code 1
//   never-listen  runs but never opens the port
//   die-after N   serves, then ends after N seconds (code 1)
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

struct Conf {
  std::string bindHost = "127.0.0.1";
  int bindPort = 25344;
  std::string mode;
  int dieAfter = 0;
};

bool readConf(const std::string& path, Conf& conf) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string l = trim(line);
    size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(l.substr(0, eq));
    std::string value = trim(l.substr(eq + 1));
    if (key == "BindAddress") {
      size_t colon = value.rfind(':');
      conf.bindHost = value.substr(0, colon);
      conf.bindPort = std::stoi(value.substr(colon + 1));
    } else if (key == "FakeMode") {
      std::istringstream words(value);
      words >> conf.mode >> conf.dieAfter;
    }
  }
  return true;
}

bool readFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeFull(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void reply(int fd, uint8_t code) {
  uint8_t r[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
  writeFull(fd, r, sizeof r);
}

// Resolves host to a loopback IPv4 or IPv6 address; any other target is refused so that
// nothing in a test ever leaves the machine.
int dialLoopback(const std::string& host, uint16_t port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = res; a != nullptr && fd < 0; a = a->ai_next) {
    bool loop = false;
    if (a->ai_family == AF_INET) {
      loop = (ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      loop = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    }
    if (!loop) continue;
    int s = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      fd = s;
    } else if (s >= 0) {
      ::close(s);
    }
  }
  freeaddrinfo(res);
  return fd;
}

void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (::poll(fds, 2, -1) <= 0) break;
    bool done = false;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0 || !writeFull(fds[1 - i].fd, buf, static_cast<size_t>(n))) done = true;
    }
    if (done) break;
  }
}

void serveClient(int fd) {
  uint8_t hello[2];
  uint8_t methods[255];
  if (!readFull(fd, hello, 2) || hello[0] != 5 || !readFull(fd, methods, hello[1])) return (void)::close(fd);
  uint8_t choice[2] = {5, 0};
  writeFull(fd, choice, 2);
  uint8_t req[4];
  if (!readFull(fd, req, 4) || req[1] != 1) {
    reply(fd, 7);
    return (void)::close(fd);
  }
  std::string host;
  if (req[3] == 1) {
    uint8_t a[4];
    if (!readFull(fd, a, 4)) return (void)::close(fd);
    host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
  } else if (req[3] == 3) {
    uint8_t len = 0;
    char name[256] = {};
    if (!readFull(fd, &len, 1) || !readFull(fd, name, len)) return (void)::close(fd);
    host.assign(name, len);
  } else if (req[3] == 4) {
    in6_addr a;
    char text[INET6_ADDRSTRLEN];
    if (!readFull(fd, &a, 16)) return (void)::close(fd);
    host = inet_ntop(AF_INET6, &a, text, sizeof text);
  } else {
    reply(fd, 8);
    return (void)::close(fd);
  }
  uint8_t portBytes[2];
  if (!readFull(fd, portBytes, 2)) return (void)::close(fd);
  int target = dialLoopback(host, static_cast<uint16_t>(portBytes[0] << 8 | portBytes[1]));
  if (target < 0) {
    reply(fd, 2);  // not allowed by the rule set
    return (void)::close(fd);
  }
  reply(fd, 0);
  relay(fd, target);
  ::close(target);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "-c") {
    std::cerr << "usage: fake-wireproxy -c CONF\n";
    return 2;
  }
  // A peer that closes first must not end the proxy.
  ::signal(SIGPIPE, SIG_IGN);
  Conf conf;
  if (!readConf(argv[2], conf)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  if (conf.mode == "exit-now") return 1;
  if (conf.mode == "never-listen") {
    for (;;) ::pause();
  }
  if (conf.mode == "die-after") {
    std::thread([secs = conf.dieAfter] {
      std::this_thread::sleep_for(std::chrono::seconds(secs));
      ::_exit(1);
    }).detach();
  }
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(conf.bindPort));
  inet_pton(AF_INET, conf.bindHost.c_str(), &addr.sin_addr);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 64) != 0) {
    std::cerr << "bind " << conf.bindHost << ":" << conf.bindPort << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  for (;;) {
    int c = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) std::thread(serveClient, c).detach();
  }
}
