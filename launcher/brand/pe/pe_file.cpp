#include "launcher/brand/pe/pe_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/coding.h"
#include "launcher/brand/pe/align.h"
#include "launcher/brand/pe/pe_layout.h"

namespace velmora::brand::pe {
using namespace layout;
namespace {

constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
constexpr uint32_t kMaxSections = 96;  // the loader's own limit
constexpr uint32_t kMaxDirectories = 16;
constexpr uint32_t kMaxFileAlignment = 0x10000;  // the format's upper bound
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;
constexpr uint32_t kInitializedReadable = 0x40000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA | MEM_READ

tl::unexpected<Error> invalid(std::string text) { return fail(std::move(text), ErrorKind::kInvalid); }

bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void setName(std::string& file, size_t header, std::string_view name) {
  for (size_t i = 0; i < kSectionNameSize; i++) file[header + i] = i < name.size() ? name[i] : '\0';
}

}  // namespace

bool hasPeMark(std::string_view bytes) { return bytes.substr(0, 2) == "MZ"; }

Result<PeFile> PeFile::parse(std::string bytes) {
  PeFile pe;
  pe.bytes_ = std::move(bytes);
  const std::string_view b = pe.bytes_;
  if (!fits(b, 0, kDosHeaderSize) || !hasPeMark(b)) return invalid("not a PE file: no DOS header");
  const uint32_t peAt = getLE32(b, kPeOffset);
  if (!fits(b, peAt, kSignatureSize + kFileHeaderSize) ||
      b.substr(peAt, kSignatureSize) != std::string_view("PE\0\0", kSignatureSize)) {
    return invalid(fmt::format("not a PE file: no PE signature at {:#x}", peAt));
  }
  pe.fileHeader_ = peAt + kSignatureSize;
  const uint32_t sectionCount = getLE16(b, pe.fileHeader_ + kNumberOfSections);
  const uint32_t optionalSize = getLE16(b, pe.fileHeader_ + kSizeOfOptionalHeader);
  pe.optionalHeader_ = pe.fileHeader_ + kFileHeaderSize;
  if (!fits(b, pe.optionalHeader_, optionalSize) || optionalSize < 2)
    return invalid("PE optional header truncated");
  const uint16_t magic = getLE16(b, pe.optionalHeader_ + kMagic);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    return invalid(fmt::format("PE optional header magic {:#x}", magic));
  pe.pe32Plus_ = magic == kMagicPe32Plus;
  const size_t countAt = pe.pe32Plus_ ? kNumberOfRvaAndSizesPe32Plus : kNumberOfRvaAndSizesPe32;
  const size_t directoriesAt = countAt + kNumberOfRvaAndSizesSize;
  pe.directories_ = pe.optionalHeader_ + directoriesAt;
  if (optionalSize < directoriesAt) return invalid("PE optional header truncated");
  pe.directoryCount_ = std::min(getLE32(b, pe.optionalHeader_ + countAt), kMaxDirectories);
  if (optionalSize < directoriesAt + pe.directoryCount_ * kDirectoryEntrySize ||
      pe.directoryCount_ <= kSecurityDirectory) {
    return invalid(fmt::format("PE optional header holds {} data directories", pe.directoryCount_));
  }
  pe.sectionAlignment_ = getLE32(b, pe.optionalHeader_ + kSectionAlignment);
  pe.fileAlignment_ = getLE32(b, pe.optionalHeader_ + kFileAlignment);
  pe.sizeOfHeaders_ = getLE32(b, pe.optionalHeader_ + kSizeOfHeaders);
  if (!powerOfTwo(pe.fileAlignment_) || !powerOfTwo(pe.sectionAlignment_) ||
      pe.fileAlignment_ > kMaxFileAlignment) {
    return invalid(fmt::format("PE alignments {:#x}/{:#x} are not powers of two", pe.fileAlignment_,
                               pe.sectionAlignment_));
  }
  if (sectionCount == 0 || sectionCount > kMaxSections)
    return invalid(fmt::format("PE section count {}", sectionCount));
  pe.sectionTable_ = pe.optionalHeader_ + optionalSize;
  if (!fits(b, pe.sectionTable_, sectionCount * kSectionHeaderSize))
    return invalid("PE section table truncated");
  for (uint32_t i = 0; i < sectionCount; i++) {
    const size_t at = pe.sectionTable_ + i * kSectionHeaderSize;
    Section s;
    const std::string_view name = b.substr(at, kSectionNameSize);
    s.name = std::string(name.substr(0, name.find('\0')));
    s.virtualSize = getLE32(b, at + kVirtualSize);
    s.virtualAddress = getLE32(b, at + kVirtualAddress);
    s.rawSize = getLE32(b, at + kSizeOfRawData);
    s.rawPointer = getLE32(b, at + kPointerToRawData);
    s.headerOffset = at;
    if (s.rawSize != 0 && !fits(b, s.rawPointer, s.rawSize)) {
      return invalid(fmt::format("PE section {} data past the end of the file", s.name));
    }
    pe.sections_.push_back(std::move(s));
  }
  return pe;
}

const Section* PeFile::sectionAt(uint32_t rva) const {
  for (const auto& s : sections_) {
    const uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
  }
  return nullptr;
}

std::optional<std::string_view> PeFile::readRva(uint32_t rva, uint32_t size) const {
  const Section* s = sectionAt(rva);
  if (s == nullptr) return std::nullopt;
  const uint64_t offset = rva - s->virtualAddress;
  // A section without file data is not checked against the file's end when parsed.
  if (offset + size > s->rawSize || !fits(bytes_, s->rawPointer + offset, size)) return std::nullopt;
  return std::string_view(bytes_).substr(s->rawPointer + offset, size);
}

Result<ResourceSet> PeFile::resources() const {
  const uint32_t rva = getLE32(bytes_, directory(kResourceDirectory));
  const uint32_t size = getLE32(bytes_, directory(kResourceDirectory) + kDirectorySize);
  if (rva == 0 || size == 0) return ResourceSet{};
  const Section* s = sectionAt(rva);
  if (s == nullptr || rva - s->virtualAddress >= s->rawSize)
    return invalid("resource directory outside the image");
  const uint32_t offset = rva - s->virtualAddress;
  const std::string_view dir = std::string_view(bytes_).substr(s->rawPointer + offset, s->rawSize - offset);
  return parseResources(dir, [this](uint32_t r, uint32_t n) { return readRva(r, n); });
}

Result<std::string> PeFile::withResources(const ResourceSet& set) const {
  std::string out = bytes_;
  uint64_t dataEnd = sizeOfHeaders_;
  for (const auto& s : sections_) {
    if (s.rawSize != 0) dataEnd = std::max<uint64_t>(dataEnd, uint64_t{s.rawPointer} + s.rawSize);
  }
  dataEnd = std::min<uint64_t>(dataEnd, out.size());
  std::string overlay = out.substr(dataEnd);

  // The certificate table sits after the sections (its address is a file offset); once the
  // file changes the signature is void, so it goes.
  const uint32_t certAt = getLE32(out, directory(kSecurityDirectory));
  const uint32_t certSize = getLE32(out, directory(kSecurityDirectory) + kDirectorySize);
  if (certSize != 0 && certAt >= dataEnd && uint64_t{certAt} + certSize <= out.size()) {
    overlay.erase(certAt - dataEnd, certSize);
  }
  setLE32(out, directory(kSecurityDirectory), 0);
  setLE32(out, directory(kSecurityDirectory) + kDirectorySize, 0);

  const uint32_t oldRva = getLE32(out, directory(kResourceDirectory));
  const Section* current = oldRva == 0 ? nullptr : sectionAt(oldRva);
  const Section* lastByAddress = &*std::max_element(
      sections_.begin(), sections_.end(),
      [](const Section& a, const Section& b) { return a.virtualAddress < b.virtualAddress; });
  const bool inPlace = current != nullptr && current == lastByAddress && current->virtualAddress == oldRva &&
                       uint64_t{current->rawPointer} + current->rawSize == dataEnd;

  uint32_t rva = 0;
  uint64_t rawPointer = 0;
  uint32_t oldRawSize = 0;
  size_t header = 0;
  if (inPlace) {
    rva = current->virtualAddress;
    rawPointer = current->rawPointer;
    oldRawSize = current->rawSize;
    header = current->headerOffset;
  } else {
    header = sectionTable_ + sections_.size() * kSectionHeaderSize;
    uint64_t firstData = sizeOfHeaders_;
    for (const auto& s : sections_) {
      if (s.rawSize != 0) firstData = std::min<uint64_t>(firstData, s.rawPointer);
    }
    if (header + kSectionHeaderSize > std::min(firstData, dataEnd) ||
        out.find_first_not_of('\0', header) < header + kSectionHeaderSize) {
      return invalid("no room for another PE section header");
    }
    const uint64_t end = uint64_t{lastByAddress->virtualAddress} +
                         std::max(lastByAddress->virtualSize, lastByAddress->rawSize);
    if (alignUp(end, sectionAlignment_) > UINT32_MAX) return invalid("PE image too large");
    rva = static_cast<uint32_t>(alignUp(end, sectionAlignment_));
    rawPointer = alignUp(dataEnd, fileAlignment_);
    setLE16(out, fileHeader_ + kNumberOfSections, static_cast<uint16_t>(sections_.size() + 1));
    setLE32(out, header + kCharacteristics, kInitializedReadable);
    if (current != nullptr && current->name == ".rsrc") setName(out, current->headerOffset, ".rsrc0");
  }

  const std::string data = buildResources(set, rva);
  const uint64_t rawSize = alignUp(data.size(), fileAlignment_);
  if (rawPointer + rawSize > UINT32_MAX || uint64_t{rva} + rawSize > UINT32_MAX)
    return invalid("PE image too large");
  out.resize(dataEnd);
  out.resize(rawPointer, '\0');
  out += data;
  out.resize(rawPointer + rawSize, '\0');
  const uint64_t shift = out.size() - dataEnd;  // how far the overlay moved
  out += overlay;

  setName(out, header, ".rsrc");
  setLE32(out, header + kVirtualSize, static_cast<uint32_t>(data.size()));
  setLE32(out, header + kVirtualAddress, rva);
  setLE32(out, header + kSizeOfRawData, static_cast<uint32_t>(rawSize));
  setLE32(out, header + kPointerToRawData, static_cast<uint32_t>(rawPointer));
  setLE32(out, directory(kResourceDirectory), rva);
  setLE32(out, directory(kResourceDirectory) + kDirectorySize, static_cast<uint32_t>(data.size()));
  const size_t initializedData = optionalHeader_ + kSizeOfInitializedData;
  setLE32(out, initializedData, getLE32(out, initializedData) + static_cast<uint32_t>(rawSize) - oldRawSize);
  // The resource section is the last one either way, so it ends the image.
  setLE32(out, optionalHeader_ + kSizeOfImage,
          static_cast<uint32_t>(alignUp(uint64_t{rva} + data.size(), sectionAlignment_)));
  // A COFF symbol table (left in by unstripped builds) lives in the overlay and moves with it.
  const uint32_t symbols = getLE32(out, fileHeader_ + kPointerToSymbolTable);
  if (symbols != 0 && symbols >= dataEnd)
    setLE32(out, fileHeader_ + kPointerToSymbolTable, static_cast<uint32_t>(symbols + shift));

  setLE32(out, checksumOffset(), 0);
  setLE32(out, checksumOffset(), peChecksum(out, checksumOffset()));
  return out;
}

uint32_t peChecksum(std::string_view file, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = static_cast<uint8_t>(file[i]);
    if (i + 1 < file.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(file[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

}  // namespace velmora::brand::pe
