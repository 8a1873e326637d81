#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes text to dir/name (creating parent folders) and returns the path.
std::filesystem::path writeText(const std::filesystem::path& dir, const std::string& name,
                                const std::string& text);

// A stand-in program: a /bin/sh script with body, which its owner may run, at dir/name.
std::filesystem::path writeScript(const std::filesystem::path& dir, const std::string& name,
                                  const std::string& body);

// What a stand-in program appended to file: the records, each ended by end; none when the
// file is not there.
std::vector<std::string> readRecords(const std::filesystem::path& file, char end = '\n');

}  // namespace velmora::testing
