#pragma once
// A new zip archive written with libzip straight into one file: entries of an old archive
// copied with their compressed bytes as they are (method, time and attributes kept), and
// new entries stored uncompressed with CRC-32 and sizes. Not thread-safe.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "launcher/brand/zip_directory.h"

namespace velmora::brand {

class ZipWriter {
 public:
  // Nothing is created at path before finish(); a failed finish() leaves no file.
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status ready();
  // archive must stay readable until finish().
  Status copyRaw(std::string_view archive, const ZipEntry& entry);
  // An entry of the old archive, if given, lends its time and attributes.
  Status addStored(const std::string& name, std::string content, const ZipEntry* like);
  Status finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::brand
