#include "tests/support/temp_dir.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/crypto.h"
#include "base/path.h"

namespace velmora::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // The platform's temporary folder: TMPDIR or /tmp on POSIX, the user's TEMP on Windows.
  path_ = fs::temp_directory_path() / ("velmora-test-" + crypto::randomHex(6));
  fs::create_directories(path_);
  path_ = fs::canonical(path_);
}

namespace {

// Removes what it can below and at p; false when something is left. Not fs::remove_all:
// the Windows build's one never returns when an entry cannot be removed (a file another
// process still holds open).
bool removeTree(const fs::path& p) {
  std::error_code ec;
  bool all = true;
  if (fs::is_directory(fs::symlink_status(p, ec))) {
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      all = removeTree(it->path()) && all;
    }
  }
  fs::remove(p, ec);  // nothing there is no error
  return !ec && all;
}

}  // namespace

TempDir::~TempDir() {
  // A program the test ran may take a moment after its end to let go of its files.
  for (int attempt = 0; attempt < 50 && !removeTree(path_); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

fs::path writeText(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::path p = dir / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + pathToUtf8(p));
  return p;
}

fs::path writeScript(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = writeText(dir, name, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms(0755));
  return p;
}

std::vector<std::string> readRecords(const fs::path& file, char end) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> records;
  for (std::string record; std::getline(in, record, end);) records.push_back(record);
  return records;
}

}  // namespace velmora::testing
