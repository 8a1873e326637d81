// fake-wireproxy -c CONF: a stand-in for the tunnel program. Listens as a SOCKS5 server
// (no authentication) on the [Socks5] BindAddress of CONF and forwards CONNECT requests,
// to loopback addresses only. "FakeMode" in CONF asks for a fault:
//   exit-now      ends at once with code 1
//   never-listen  runs but never opens the port
//   die-after N   serves, then ends after N seconds (code 1)
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/tcp.h"

namespace {
using velmora::ErrorKind;
using velmora::platform::TcpConn;
using namespace std::chrono_literals;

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

bool readFull(TcpConn& c, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  c.setDeadline(std::chrono::steady_clock::now() + 30s);
  while (n > 0) {
    auto got = c.read(p, n);
    if (!got || *got == 0) return false;
    p += *got;
    n -= *got;
  }
  return true;
}

void reply(TcpConn& c, uint8_t code) {
  const char r[10] = {5, static_cast<char>(code), 0, 1, 0, 0, 0, 0, 0, 0};
  (void)c.writeAll(std::string_view(r, sizeof r));
}

// The loopback address a SOCKS target names, or "" for any other: nothing in a test ever
// leaves the machine.
std::string loopbackTarget(TcpConn& c, uint8_t type) {
  if (type == 1) {
    uint8_t a[4];
    if (!readFull(c, a, 4) || a[0] != 127) return "";
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
  }
  if (type == 3) {
    uint8_t len = 0;
    char name[256] = {};
    if (!readFull(c, &len, 1) || !readFull(c, name, len)) return "";
    std::string host(name, len);
    if (host == "localhost") return "127.0.0.1";
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos ? host : "";
  }
  if (type == 4) {
    uint8_t a[16];
    if (!readFull(c, a, 16)) return "";
    for (int i = 0; i < 15; ++i) {
      if (a[i] != 0) return "";
    }
    return a[15] == 1 ? "::1" : "";
  }
  return "";
}

// Moves what one side sent to the other, taking turns, until either side closes. One
// thread per client: the connections are never used from two threads.
void relay(TcpConn& a, TcpConn& b) {
  char buf[16384];
  for (;;) {
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      from->setDeadline(std::chrono::steady_clock::now() + 20ms);
      auto got = from->read(buf, sizeof buf);
      if (!got && got.error().kind() == ErrorKind::kTimeout) continue;
      if (!got || *got == 0) return;
      to->setDeadline(std::chrono::steady_clock::now() + 30s);
      if (!to->writeAll(std::string_view(buf, *got))) return;
    }
  }
}

void serveClient(std::unique_ptr<TcpConn> client) {
  uint8_t hello[2];
  uint8_t methods[255];
  if (!readFull(*client, hello, 2) || hello[0] != 5 || !readFull(*client, methods, hello[1])) return;
  if (!client->writeAll(std::string_view("\x05\x00", 2))) return;
  uint8_t req[4];
  if (!readFull(*client, req, 4) || req[1] != 1) return reply(*client, 7);
  if (req[3] != 1 && req[3] != 3 && req[3] != 4) return reply(*client, 8);
  std::string host = loopbackTarget(*client, req[3]);
  uint8_t port[2];
  if (!readFull(*client, port, 2)) return;
  velmora::Result<std::unique_ptr<TcpConn>> target = velmora::fail("not a loopback address");
  if (!host.empty())
    target = velmora::platform::dialTcp(host, static_cast<uint16_t>(port[0] << 8 | port[1]), 10s);
  if (!target) return reply(*client, 2);  // not allowed by the rule set
  reply(*client, 0);
  relay(*client, **target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "-c") {
    std::cerr << "usage: fake-wireproxy -c CONF\n";
    return 2;
  }
  Conf conf;
  if (!readConf(argv[2], conf)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  if (conf.mode == "exit-now") return 1;
  if (conf.mode == "never-listen") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::jthread dieLater;
  if (conf.mode == "die-after") {
    dieLater = std::jthread([secs = conf.dieAfter] {
      std::this_thread::sleep_for(std::chrono::seconds(secs));
      std::_Exit(1);
    });
  }
  auto listener = velmora::platform::listenTcp(conf.bindHost, static_cast<uint16_t>(conf.bindPort));
  if (!listener) {
    std::cerr << "bind " << conf.bindHost << ":" << conf.bindPort << ": " << listener.error().message()
              << "\n";
    return 1;
  }
  for (;;) {
    auto client = (*listener)->accept();
    if (client) std::thread(serveClient, std::move(*client)).detach();
  }
}
