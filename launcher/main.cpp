#include <string>
#include <vector>

#include "launcher/start.h"

int main(int argc, char** argv) {
  return velmora::launcher::runLauncher(std::vector<std::string>(argv, argv + argc));
}
