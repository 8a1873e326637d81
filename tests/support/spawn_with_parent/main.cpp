// spawn-with-parent PROGRAM [ARG...]: starts PROGRAM as a child that ends with this process
// (killWithParent), prints its pid and exits at once. A fresh process, so a test can watch a
// child outlive nothing without forking a copy of its own threads.
#include <cstdio>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: spawn-with-parent PROGRAM [ARG...]\n");
    return 2;
  }
  velmora::platform::SpawnOptions o;
  o.program = argv[1];
  o.args.assign(argv + 2, argv + argc);
  o.killWithParent = true;
  o.discardOutput = true;
  auto child = velmora::platform::makeProcesses()->spawn(o);
  if (!child) {
    std::fprintf(stderr, "spawn: %s\n", child.error().message().c_str());
    return 1;
  }
  std::printf("%d\n", (*child)->pid());
  return 0;
}
