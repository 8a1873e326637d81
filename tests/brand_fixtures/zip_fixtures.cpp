/*
 * Builds small archives in memory and rearranges them. makeZip lets libzip write into a growing
 * buffer and copies the finished bytes out; optimizedJar takes such bytes, moves the central
 * directory to the front and corrects the offsets that point at the entries.
 */
#include "tests/brand_fixtures/zip_fixtures.h"

#include <zip.h>

#include <stdexcept>

namespace velmora::testing {
namespace {

uint32_t get32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

}  // namespace

std::string makeZip(const std::vector<ZipEntryToWrite>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to the buffer; this extra one keeps the bytes
  // readable until zip_source_free.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  for (const auto& e : entries) {
    // The content is not copied, so entries must stay alive until zip_close reads it.
    zip_source_t* s = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t i = zip_file_add(archive, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error("zip_file_add " + e.name);
    const auto index = static_cast<zip_uint64_t>(i);
    zip_set_file_compression(archive, index, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    zip_file_set_dostime(archive, index, e.dosTime, e.dosDate, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::string out(st.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

std::string optimizedJar(std::string_view zip) {
  // The end record is 22 bytes long only when the archive has no comment, so its signature is
  // looked for just there.
  const size_t end = zip.size() - 22;
  if (get32(zip, end) != 0x06054b50) throw std::runtime_error("not a plain zip");
  const uint32_t cdSize = get32(zip, end + 12);
  const uint32_t cdOffset = get32(zip, end + 16);
  const uint16_t count = get16(zip, end + 10);
  std::string cd(zip.substr(cdOffset, cdSize));
  std::string record(zip.substr(end, 22));
  // Counts everything placed ahead of the entries: with a 100-byte directory it is 126, so an
  // entry at offset 0 moves to 126.
  const uint32_t shift = 4 + cdSize + 22;
  for (size_t at = 0, i = 0; i < count; i++) {
    set32(cd, at + 42, get32(cd, at + 42) + shift);
    // A directory record is 46 fixed bytes plus its name, extra field and comment.
    at += 46 + get16(cd, at + 28) + get16(cd, at + 30) + get16(cd, at + 32);
  }
  set32(record, 16, 4);
  std::string out(4, '\0');
  set32(out, 0, shift);
  return out + cd + record + std::string(zip.substr(0, cdOffset));
}

}  // namespace velmora::testing
