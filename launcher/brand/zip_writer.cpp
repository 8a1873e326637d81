#include "launcher/brand/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

Error zipError(std::string context, zip_error_t* error) {
  return Error(context + ": " + zip_error_strerror(error), ErrorKind::kOther);
}

Error archiveError(std::string context, zip_t* archive) {
  return zipError(std::move(context), zip_get_error(archive));
}

// What every source libzip calls back into shares: its error, freeing itself, the list of
// what it supports and refusing the rest.
template <class Derived>
class Source {
 public:
  Source() { zip_error_init(&error_); }
  ~Source() { zip_error_fini(&error_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<Derived*>(self);
    switch (command) {
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error_, data, length);
      case ZIP_SOURCE_FREE:
        delete source;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return Derived::supports();
      default:
        return source->handle(data, length, command);
    }
  }

 protected:
  zip_int64_t failWith(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
  }

  zip_error_t error_;
};

// Hands libzip an entry's compressed bytes with what it must know to copy them raw: the
// method, both sizes and the CRC-32. libzip then writes them without recompressing.
class RawEntry : public Source<RawEntry> {
 public:
  RawEntry(std::string_view data, const ZipEntry& entry) : data_(data), entry_(entry) {}

  static zip_int64_t supports() {
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const size_t n = std::min<size_t>(length, data_.size() - position_);
        std::memcpy(data, data_.data() + position_, n);
        position_ += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = entry_.size;
        st->comp_size = entry_.compressedSize;
        st->comp_method = entry_.method;
        st->crc = entry_.crc;
        return sizeof(zip_stat_t);
      }
      default:
        return failWith(ZIP_ER_OPNOTSUPP, 0);
    }
  }

 private:
  std::string_view data_;
  ZipEntry entry_;
  size_t position_ = 0;
};

// Where libzip writes the new archive: the temporary file, through a window of the last
// bytes written. libzip seeks back over every entry's local header once its data is
// written; on a plain buffered file each of those would flush, so the window keeps them
// in memory, and nothing beyond a megabyte is ever held. Only path + ".brand.tmp" is
// created beside the archive. The sink reports "no such file" when asked for its size,
// which makes libzip start an empty archive.
class ArchiveSink : public Source<ArchiveSink> {
 public:
  explicit ArchiveSink(fs::path path) : path_(std::move(path)) { window_.reserve(2 * kWindow); }

  static zip_int64_t supports() { return ZIP_SOURCE_SUPPORTS_WRITABLE; }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_STAT:
        return failWith(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_BEGIN_WRITE:
        out_.open(path_, std::ios::binary | std::ios::trunc);
        if (!out_) return failWith(ZIP_ER_OPEN, errno);
        window_.clear();
        windowStart_ = position_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        if (!write(static_cast<const char*>(data), length)) return failWith(ZIP_ER_WRITE, errno);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(position_, end(), data, length, &error_);
        if (to < 0) return -1;
        position_ = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        out_.write(window_.data(), static_cast<std::streamsize>(window_.size()));
        out_.close();
        if (!out_) return failWith(ZIP_ER_WRITE, errno);
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE: {
        out_.close();
        std::error_code ec;
        fs::remove(path_, ec);
        return 0;
      }
      default:
        return failWith(ZIP_ER_OPNOTSUPP, 0);
    }
  }

 private:
  static constexpr size_t kWindow = 1 << 20;

  uint64_t end() const { return windowStart_ + window_.size(); }

  bool write(const char* data, size_t length) {
    if (position_ < windowStart_) {
      // A header before the window: write it in place in the file.
      const size_t before = static_cast<size_t>(std::min<uint64_t>(length, windowStart_ - position_));
      out_.seekp(static_cast<std::streamoff>(position_));
      out_.write(data, static_cast<std::streamsize>(before));
      out_.seekp(static_cast<std::streamoff>(windowStart_));
      data += before, length -= before, position_ += before;
      if (length == 0) return static_cast<bool>(out_);
    }
    const size_t at = static_cast<size_t>(position_ - windowStart_);
    const size_t overlap = std::min(length, window_.size() - at);
    std::memcpy(window_.data() + at, data, overlap);
    window_.append(data + overlap, length - overlap);
    position_ += length;
    if (window_.size() >= kWindow && position_ == end()) {
      out_.write(window_.data(), static_cast<std::streamsize>(window_.size()));
      windowStart_ += window_.size();
      window_.clear();
    }
    return static_cast<bool>(out_);
  }

  fs::path path_;
  std::ofstream out_;
  std::string window_;  // the bytes from windowStart_ on, not yet in the file
  uint64_t windowStart_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

class ZipWriter::Impl {
 public:
  explicit Impl(const fs::path& tmp) {
    zip_error_init(&error_);
    auto* sink = new ArchiveSink(tmp);
    zip_source_t* source = zip_source_function_create(ArchiveSink::callback, sink, &error_);
    if (source == nullptr) {
      delete sink;
      return;
    }
    archive_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error_);
    if (archive_ == nullptr) zip_source_free(source);
  }
  ~Impl() {
    if (archive_ != nullptr) zip_discard(archive_);
    zip_error_fini(&error_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Status ready() {
    if (archive_ == nullptr) return fail(zipError("create archive", &error_));
    return {};
  }

  Status copyRaw(std::string_view archive, const ZipEntry& e) {
    auto raw = std::make_unique<RawEntry>(rawData(archive, e), e);
    zip_source_t* source = zip_source_function(archive_, RawEntry::callback, raw.get());
    if (source == nullptr) return fail(archiveError(e.name, archive_));
    raw.release();  // libzip frees it through the callback
    auto index = add(e.name, source, e.flags);
    if (!index) return tl::unexpected(index.error());
    // libzip would deflate a stored entry unless told.
    if (e.method == kStored) {
      if (auto s = store(*index, e.name); !s) return s;
    }
    return keep(*index, e);
  }

  // Stores content uncompressed; an entry of the old archive lends its time and attributes.
  Status addStored(const std::string& name, std::string content, const ZipEntry* like) {
    const std::string& kept = contents_.emplace_back(std::move(content));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (source == nullptr) return fail(archiveError(name, archive_));
    auto index = add(name, source, like != nullptr ? like->flags : 0);
    if (!index) return tl::unexpected(index.error());
    if (auto s = store(*index, name); !s) return s;
    return like != nullptr ? keep(*index, *like) : Status{};
  }

  Status finish() {
    const int rc = zip_close(archive_);
    if (rc != 0) return fail(archiveError("write archive", archive_));
    archive_ = nullptr;
    return {};
  }

 private:
  Result<zip_uint64_t> add(const std::string& name, zip_source_t* source, uint16_t flags) {
    constexpr uint16_t kUtf8Flag = 1 << 11;
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source,
                                           (flags & kUtf8Flag) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      return fail(archiveError(name, archive_));
    }
    return static_cast<zip_uint64_t>(index);
  }

  Status store(zip_uint64_t index, const std::string& name) {
    if (zip_set_file_compression(archive_, index, ZIP_CM_STORE, 0) != 0)
      return fail(archiveError(name, archive_));
    return {};
  }

  // libzip gives a new entry the current time and its own attributes unless told.
  Status keep(zip_uint64_t index, const ZipEntry& e) {
    if (zip_file_set_external_attributes(archive_, index, 0, static_cast<zip_uint8_t>(e.madeBy >> 8),
                                         e.externalAttributes) != 0 ||
        zip_file_set_dostime(archive_, index, e.dosTime, e.dosDate, 0) != 0) {
      return fail(archiveError(e.name, archive_));
    }
    return {};
  }

  zip_error_t error_;
  zip_t* archive_ = nullptr;
  std::deque<std::string> contents_;  // libzip reads these only when the archive closes
};

ZipWriter::ZipWriter(const fs::path& path) : impl_(std::make_unique<Impl>(path)) {}
ZipWriter::~ZipWriter() = default;
Status ZipWriter::ready() { return impl_->ready(); }
Status ZipWriter::copyRaw(std::string_view archive, const ZipEntry& entry) {
  return impl_->copyRaw(archive, entry);
}
Status ZipWriter::addStored(const std::string& name, std::string content, const ZipEntry* like) {
  return impl_->addStored(name, std::move(content), like);
}
Status ZipWriter::finish() { return impl_->finish(); }

}  // namespace velmora::brand
