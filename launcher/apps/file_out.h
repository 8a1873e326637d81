#pragma once
// One owner-only file written chunk by chunk; errors carry the system's text.

#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/error.h"

namespace velmora::apps {

class FileOut {
 public:
  explicit FileOut(std::filesystem::path path) : path_(std::move(path)) {}
  // Creates or empties the file and makes it 0600.
  Status open();
  Status write(std::string_view chunk);
  Status close();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
};

}  // namespace velmora::apps
