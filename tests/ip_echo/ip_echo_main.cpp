// ip-echo [BODY [STATUS]]: serves on an ephemeral loopback port, prints its URL, runs
// until its standard input closes.
#include <iostream>
#include <string>

#include "tests/ip_echo/ip_echo.h"

int main(int argc, char** argv) {
  velmora::testing::IpEcho echo(argc > 1 ? argv[1] : "192.0.2.66", argc > 2 ? std::stoi(argv[2]) : 200);
  std::cout << echo.url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
