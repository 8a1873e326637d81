#pragma once
// A PE32 or PE32+ executable held in memory: its headers, sections and resource tree, and
// the rewrite that gives it a new resource tree. Not thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/brand/pe/pe_layout.h"
#include "launcher/brand/pe/resources.h"

namespace velmora::brand::pe {

struct Section {
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  size_t headerOffset = 0;  // where its 40-byte header sits in the file
};

// True when the bytes start like a Windows executable at all ("MZ"); a program without
// that mark has no resources to edit.
bool hasPeMark(std::string_view bytes);

class PeFile {
 public:
  // Checks every header the rewrite relies on; truncated or inconsistent headers fail.
  static Result<PeFile> parse(std::string bytes);

  bool pe32Plus() const { return pe32Plus_; }
  const std::vector<Section>& sections() const { return sections_; }
  std::string_view bytes() const { return bytes_; }
  // Where the 32-bit checksum field sits in the file.
  size_t checksumOffset() const { return optionalHeader_ + layout::kCheckSum; }

  // The resource tree; empty when the image has none.
  Result<ResourceSet> resources() const;

  // The whole file with set as its resources: the resource section grows in place when it
  // is the last one, otherwise a new section is appended and the directory points there.
  // The Authenticode signature is dropped and the checksum recomputed.
  Result<std::string> withResources(const ResourceSet& set) const;

 private:
  PeFile() = default;
  std::optional<std::string_view> readRva(uint32_t rva, uint32_t size) const;
  const Section* sectionAt(uint32_t rva) const;
  size_t directory(int index) const {
    return directories_ + static_cast<size_t>(index) * layout::kDirectoryEntrySize;
  }

  std::string bytes_;
  bool pe32Plus_ = false;
  size_t fileHeader_ = 0;
  size_t optionalHeader_ = 0;
  size_t directories_ = 0;
  uint32_t directoryCount_ = 0;
  size_t sectionTable_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  std::vector<Section> sections_;
};

// The image checksum as the Windows loader computes it: 16-bit one's-complement sum of the
// file with the checksum field taken as zero, plus the file length.
uint32_t peChecksum(std::string_view file, size_t checksumOffset);

}  // namespace velmora::brand::pe
