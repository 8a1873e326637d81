#include <string>
#include <vector>

#include "base/path.h"
#include "launcher/start.h"

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the program speaks UTF-8 whatever the code
// page, so a folder like "C:\Users\Jüri" arrives whole.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; i++) args.push_back(velmora::pathToUtf8(argv[i]));
  return velmora::launcher::runLauncher(args);
}
#else
int main(int argc, char** argv) {
  return velmora::launcher::runLauncher(std::vector<std::string>(argv, argv + argc));
}
#endif
