#include "launcher/brand/zip_directory.h"

#include <fmt/format.h>
#include <zlib.h>

#include "base/coding.h"

namespace velmora::brand {
namespace {

constexpr std::string_view kLocalSig("PK\3\4", 4);
constexpr std::string_view kCentralSig("PK\1\2", 4);
constexpr std::string_view kEndSig("PK\5\6", 4);
constexpr size_t kLocalHeader = 30;
constexpr size_t kCentralHeader = 46;
constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 0xffff;
constexpr uint32_t kZip64Marker = 0xffffffff;
constexpr uint16_t kEncryptedFlag = 1;
// Browser archives hold a few tens of MB; refuse to inflate anything far beyond that.
constexpr uint32_t kMaxEntrySize = 256u << 20;

tl::unexpected<Error> invalid(std::string text) { return fail("zip: " + text, ErrorKind::kInvalid); }

struct Directory {
  size_t offset = 0;
  size_t size = 0;
  size_t count = 0;
};

Result<Directory> endRecord(std::string_view b, size_t at) {
  if (!fits(b, at, kEndRecord) || b.substr(at, 4) != kEndSig) return invalid("no end of central directory");
  Directory d{getLE32(b, at + 16), getLE32(b, at + 12), getLE16(b, at + 10)};
  if (d.offset == kZip64Marker || d.count == 0xffff) return invalid("zip64 archives are not supported");
  if (!fits(b, d.offset, d.size)) return invalid("central directory past the end of the file");
  return d;
}

// A standard archive ends with the end record (and its comment); the optimized layout puts
// the central directory at offset 4 with the end record right behind it.
Result<Directory> findDirectory(std::string_view b) {
  if (b.size() >= kEndRecord) {
    const size_t lowest = b.size() > kEndRecord + kMaxComment ? b.size() - kEndRecord - kMaxComment : 0;
    for (size_t at = b.size() - kEndRecord + 1; at-- > lowest;) {
      if (b.substr(at, 4) == kEndSig && at + kEndRecord + getLE16(b, at + 20) == b.size())
        return endRecord(b, at);
    }
  }
  if (!fits(b, 4, 4) || b.substr(4, 4) != kCentralSig) return invalid("no end of central directory");
  size_t at = 4;
  while (fits(b, at, kCentralHeader) && b.substr(at, 4) == kCentralSig) {
    at += kCentralHeader + size_t{getLE16(b, at + 28)} + getLE16(b, at + 30) + getLE16(b, at + 32);
  }
  return endRecord(b, at);
}

Result<ZipEntry> centralEntry(std::string_view b, size_t at, size_t end) {
  if (at + kCentralHeader > end || b.substr(at, 4) != kCentralSig)
    return invalid(fmt::format("bad central header at {}", at));
  ZipEntry e;
  e.madeBy = getLE16(b, at + 4);
  e.flags = getLE16(b, at + 8);
  e.method = getLE16(b, at + 10);
  e.dosTime = getLE16(b, at + 12);
  e.dosDate = getLE16(b, at + 14);
  e.crc = getLE32(b, at + 16);
  e.compressedSize = getLE32(b, at + 20);
  e.size = getLE32(b, at + 24);
  const size_t nameLength = getLE16(b, at + 28);
  e.externalAttributes = getLE32(b, at + 38);
  const uint32_t local = getLE32(b, at + 42);
  if (at + kCentralHeader + nameLength > end)
    return invalid(fmt::format("central header at {} truncated", at));
  e.name = std::string(b.substr(at + kCentralHeader, nameLength));
  if (e.compressedSize == kZip64Marker || e.size == kZip64Marker || local == kZip64Marker) {
    return invalid("zip64 archives are not supported");
  }
  if (e.flags & kEncryptedFlag) return invalid(e.name + ": encrypted entries are not supported");
  if (!fits(b, local, kLocalHeader) || b.substr(local, 4) != kLocalSig)
    return invalid(e.name + ": bad local header");
  if (getLE16(b, local + 26) != nameLength || b.substr(local + kLocalHeader, nameLength) != e.name) {
    return invalid(e.name + ": local header names another entry");
  }
  e.dataOffset = uint64_t{local} + kLocalHeader + nameLength + getLE16(b, local + 28);
  if (!fits(b, e.dataOffset, e.compressedSize)) return invalid(e.name + ": data past the end of the file");
  return e;
}

}  // namespace

Result<std::vector<ZipEntry>> readZipDirectory(std::string_view b) {
  auto dir = findDirectory(b);
  if (!dir) return tl::unexpected(dir.error());
  std::vector<ZipEntry> entries;
  size_t at = dir->offset;
  const size_t end = dir->offset + dir->size;
  for (size_t i = 0; i < dir->count; i++) {
    auto e = centralEntry(b, at, end);
    if (!e) return tl::unexpected(e.error());
    at += kCentralHeader + e->name.size() + size_t{getLE16(b, at + 30)} + getLE16(b, at + 32);
    entries.push_back(std::move(*e));
  }
  return entries;
}

std::string_view rawData(std::string_view archive, const ZipEntry& e) {
  return archive.substr(e.dataOffset, e.compressedSize);
}

Result<std::string> readEntry(std::string_view archive, const ZipEntry& e) {
  const std::string_view raw = rawData(archive, e);
  if (e.size > kMaxEntrySize) return invalid(fmt::format("{}: {} bytes is too large", e.name, e.size));
  std::string out;
  if (e.method == kStored) {
    if (e.size != e.compressedSize) return invalid(e.name + ": stored sizes differ");
    out = std::string(raw);
  } else if (e.method == kDeflated) {
    out.resize(e.size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return invalid("inflate init failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == e.size;
    inflateEnd(&z);
    if (!whole) return invalid(e.name + ": corrupt deflate data");
  } else {
    return invalid(fmt::format("{}: compression method {} is not supported", e.name, e.method));
  }
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
  if (crc != e.crc) return invalid(e.name + ": CRC-32 mismatch");
  return out;
}

}  // namespace velmora::brand
