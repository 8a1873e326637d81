#include "launcher/brand/omni.h"

#include <zip.h>

#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "base/file.h"
#include "launcher/brand/omni_rewrite.h"
#include "launcher/brand/replace_file.h"
#include "launcher/brand/zip_directory.h"

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAddedPrefix = "vk-";
constexpr std::string_view kBrandingFolder = "chrome/browser/content/branding/";
constexpr uint64_t kMaxOverlayFile = 64u << 20;

Overlay readOverlay(const fs::path& dir) {
  Overlay overlay;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (auto bytes = readFile(entry.path(), kMaxOverlayFile)) overlay[entry.path().filename().string()] = *bytes;
  }
  return overlay;
}

Error zipError(std::string context, zip_error_t* error) {
  return Error(context + ": " + zip_error_strerror(error), ErrorKind::kOther);
}

Error archiveError(std::string context, zip_t* archive) { return zipError(std::move(context), zip_get_error(archive)); }

// Hands libzip an entry's compressed bytes with what it must know to copy them raw: the
// method, both sizes and the CRC-32. libzip then writes them without recompressing.
class RawEntry {
 public:
  RawEntry(std::string_view data, const ZipEntry& entry) : data_(data), entry_(entry) { zip_error_init(&error_); }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<RawEntry*>(self)->handle(data, length, command);
  }

 private:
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
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  std::string_view data_;
  ZipEntry entry_;
  size_t position_ = 0;
  zip_error_t error_;
};

// The archive being written, in memory; closing it yields the finished zip.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_init(&error_);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (buffer_ == nullptr) return;
    zip_source_keep(buffer_);
    archive_ = zip_open_from_source(buffer_, ZIP_CREATE | ZIP_TRUNCATE, &error_);
  }
  ~ZipBuilder() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (buffer_ != nullptr) zip_source_free(buffer_);
    zip_error_fini(&error_);
  }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  Status ready() {
    if (archive_ == nullptr) return fail(zipError("create archive", &error_));
    return {};
  }

  Status copyRaw(std::string_view archive, const ZipEntry& e) {
    zip_source_t* source = zip_source_function(archive_, RawEntry::callback, new RawEntry(rawData(archive, e), e));
    if (source == nullptr) return fail(archiveError(e.name, archive_));
    auto index = add(e.name, source, e.flags);
    if (!index) return tl::unexpected(index.error());
    // libzip would deflate a stored entry and forget the attributes unless told.
    if (e.method == kStored && zip_set_file_compression(archive_, *index, ZIP_CM_STORE, 0) != 0) {
      return fail(archiveError(e.name, archive_));
    }
    if (zip_file_set_external_attributes(archive_, *index, 0, static_cast<zip_uint8_t>(e.madeBy >> 8),
                                         e.externalAttributes) != 0) {
      return fail(archiveError(e.name, archive_));
    }
    return setTime(*index, e);
  }

  // Stores content uncompressed; with a template entry its time and attributes carry over.
  Status addStored(const std::string& name, std::string content, const ZipEntry* like) {
    const std::string& kept = contents_.emplace_back(std::move(content));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (source == nullptr) return fail(archiveError(name, archive_));
    auto index = add(name, source, like != nullptr ? like->flags : 0);
    if (!index) return tl::unexpected(index.error());
    if (zip_set_file_compression(archive_, *index, ZIP_CM_STORE, 0) != 0) return fail(archiveError(name, archive_));
    if (like == nullptr) return {};
    if (zip_file_set_external_attributes(archive_, *index, 0, static_cast<zip_uint8_t>(like->madeBy >> 8),
                                         like->externalAttributes) != 0) {
      return fail(archiveError(name, archive_));
    }
    return setTime(*index, *like);
  }

  Result<std::string> finish() {
    if (zip_close(archive_) != 0) return fail(archiveError("write archive", archive_));
    archive_ = nullptr;
    zip_stat_t st;
    if (zip_source_stat(buffer_, &st) != 0 || zip_source_open(buffer_) != 0) {
      return fail(zipError("read archive", zip_source_error(buffer_)));
    }
    std::string out(st.size, '\0');
    const zip_int64_t n = zip_source_read(buffer_, out.data(), out.size());
    zip_source_close(buffer_);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return fail(zipError("read archive", zip_source_error(buffer_)));
    return out;
  }

 private:
  Result<zip_uint64_t> add(const std::string& name, zip_source_t* source, uint16_t flags) {
    constexpr uint16_t kUtf8Flag = 1 << 11;
    const zip_int64_t index =
        zip_file_add(archive_, name.c_str(), source, (flags & kUtf8Flag) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      return fail(archiveError(name, archive_));
    }
    return static_cast<zip_uint64_t>(index);
  }

  Status setTime(zip_uint64_t index, const ZipEntry& e) {
    if (zip_file_set_dostime(archive_, index, e.dosTime, e.dosDate, 0) != 0) return fail(archiveError(e.name, archive_));
    return {};
  }

  zip_error_t error_;
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::deque<std::string> contents_;  // libzip reads these only when the archive closes
};

// The new archive's bytes and how many entries differ from the old one.
struct Rebuilt {
  std::string bytes;
  int changed = 0;
};

Result<Rebuilt> rebuild(std::string_view archive, const Overlay* overlay, const Settings& settings) {
  auto entries = readZipDirectory(archive);
  if (!entries) return tl::unexpected(entries.error());
  static const Overlay kNoOverlay;
  const Overlay& files = overlay != nullptr ? *overlay : kNoOverlay;
  ZipBuilder out;
  if (auto s = out.ready(); !s) return tl::unexpected(s.error());
  Rebuilt result;
  std::set<std::string, std::less<>> names;
  for (const ZipEntry& e : *entries) {
    names.insert(e.name);
    std::optional<std::string> changed;
    if (isCandidate(e.name)) {
      auto content = readEntry(archive, e);
      if (!content) return tl::unexpected(content.error());
      changed = Rewrite(e.name, *content, files, settings);
    }
    Status s = changed ? out.addStored(e.name, std::move(*changed), &e) : out.copyRaw(archive, e);
    if (!s) return tl::unexpected(s.error());
    result.changed += changed ? 1 : 0;
  }
  for (const auto& [file, content] : files) {
    const std::string name = std::string(kBrandingFolder) + file;
    if (!file.starts_with(kAddedPrefix) || names.contains(name)) continue;
    if (auto s = out.addStored(name, content, nullptr); !s) return tl::unexpected(s.error());
    result.changed++;
  }
  auto bytes = out.finish();
  if (!bytes) return tl::unexpected(bytes.error());
  result.bytes = std::move(*bytes);
  return result;
}

}  // namespace

Status patchOmni(const fs::path& archive, const std::optional<fs::path>& overlayDir, const Settings& settings,
                 Clock& clock) {
  std::optional<Overlay> overlay;
  if (overlayDir) overlay = readOverlay(*overlayDir);
  auto bytes = readFile(archive);
  if (!bytes) return tl::unexpected(bytes.error());
  auto rebuilt = rebuild(*bytes, overlay ? &*overlay : nullptr, settings);
  if (!rebuilt) return tl::unexpected(rebuilt.error());

  fs::path tmp = archive;
  tmp += kTmpSuffix;
  if (rebuilt->changed == 0) {
    std::error_code ec;
    fs::remove(tmp, ec);
    if (overlay) return fail(kNothingBranded);
    return {};
  }
  if (auto s = writeWhole(tmp, rebuilt->bytes, fs::perms(0644)); !s) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return s;
  }
  return replaceFile(tmp, archive, clock);
}

}  // namespace velmora::brand
