/*
 * Reads zip archives from memory through libzip. open wraps the caller's bytes in a libzip source
 * and hands the opened archive to a reader that owns it; entry and read then address entries by
 * index. read inflates one entry through a single fixed buffer, checks the running total and
 * passes each chunk to the sink, so no entry is held whole.
 */
#include "launcher/apps/zip_reader.h"

#include <zip.h>

#include <vector>

namespace velmora::apps {
namespace {

// 256 KiB, the largest piece a sink receives at once.
constexpr size_t kChunk = 256 << 10;

Error zipError(const std::string& context, zip_error_t* error) {
  return Error(context + ": " + zip_error_strerror(error), ErrorKind::kInvalid);
}

}  // namespace

// Owns the libzip handle and keeps its type out of the header. zip_discard closes without writing
// anything back.
struct ZipReader::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
// Defined here because destroying or moving the unique_ptr needs the complete Archive type.
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

Result<ZipReader> ZipReader::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    Error e = zipError("open archive", &error);
    zip_error_fini(&error);
    return fail(e);
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    // After a failed open the source still belongs to this function; after a successful one the
    // archive owns it and frees it.
    zip_source_free(source);
    Error e = zipError("open archive", &error);
    zip_error_fini(&error);
    return fail(e);
  }
  zip_error_fini(&error);
  auto archive = std::make_unique<Archive>();
  archive->zip = zip;
  return ZipReader(std::move(archive));
}

uint64_t ZipReader::size() const {
  zip_int64_t n = zip_get_num_entries(archive_->zip, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<ZipReader::Entry> ZipReader::entry(uint64_t index) const {
  const char* name = zip_get_name(archive_->zip, index, 0);
  if (name == nullptr) return fail(zipError("entry name", zip_get_error(archive_->zip)));
  Entry e;
  e.name = name;
  e.directory = !e.name.empty() && e.name.back() == '/';
  return e;
}

tl::expected<uint64_t, ZipReader::ReadError> ZipReader::read(uint64_t index, uint64_t limit,
                                                             const Sink& sink) {
  zip_file_t* file = zip_fopen_index(archive_->zip, index, 0);
  if (file == nullptr) {
    return tl::unexpected(ReadError{Failure::kOpen, zipError("open entry", zip_get_error(archive_->zip))});
  }
  // Closes the entry on each way out of the loop, including the error returns.
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{file};
  std::vector<char> buf(kChunk);
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file, buf.data(), buf.size());
    if (n < 0)
      return tl::unexpected(ReadError{Failure::kRead, zipError("read entry", zip_file_get_error(file))});
    if (n == 0) return total;
    auto got = static_cast<uint64_t>(n);
    // total never exceeds limit, so the subtraction cannot wrap, whereas total + got could with a
    // limit of UINT64_MAX. With limit 999 and a first chunk of 1000, 1000 > 999 stops the read
    // before the sink is called.
    if (got > limit - total) {
      return tl::unexpected(
          ReadError{Failure::kLimit, Error("entry larger than the limit", ErrorKind::kInvalid)});
    }
    total += got;
    // The view points into buf, which the next round overwrites, so a sink must copy what it wants
    // to keep.
    if (auto ok = sink(std::string_view(buf.data(), static_cast<size_t>(got))); !ok) {
      return tl::unexpected(ReadError{Failure::kSink, ok.error()});
    }
  }
}

}  // namespace velmora::apps
