/*
 * Takes an uploaded file into the library's upload folder. The client's name is first reduced to a
 * portable one, then the body is streamed into a hidden part file, which is renamed to its final
 * name once it is complete. An empty placeholder holds that name until the rename, so existing
 * files are not overwritten. Parts left behind are recognised by prefix and suffix and swept by
 * removeStaleUploads.
 */
#include "launcher/media/uploads.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/text.h"
#include "base/windows_names.h"
#include "launcher/media/media.h"
#include "platform/file_ops.h"

namespace velmora::media {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPartPrefix = ".upload-";
constexpr std::string_view kPartSuffix = ".part";
constexpr size_t kCopyChunk = 256 * 1024;

std::string_view trimDotsAndSpaces(std::string_view s, bool front) {
  auto isDS = [](char c) { return c == '.' || c == ' '; };
  if (front) {
    while (!s.empty() && isDS(s.front())) s.remove_prefix(1);
  } else {
    while (!s.empty() && isDS(s.back())) s.remove_suffix(1);
  }
  return s;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Error errnoError(const std::string& context, int err) {
  return fsError(context, std::error_code(err, std::generic_category()));
}

// Creates path exclusively (never over an existing file or link).
Result<File> createNew(const fs::path& path) {
  std::FILE* f = openFile(path, "wbx");
  if (f == nullptr) {
    // Saved first, since building the message may change errno.
    int err = errno;
    return fail(errnoError("create " + pathToUtf8(path), err));
  }
  return File(f);
}

}  // namespace

// The strict ">" asks for at least one character between prefix and suffix: ".upload-.part" itself
// is no part.
bool isUploadPart(std::string_view n) {
  return n.size() > kPartPrefix.size() + kPartSuffix.size() && n.starts_with(kPartPrefix) &&
         n.ends_with(kPartSuffix);
}

// "dir/ .a?b.mp4. " becomes "a_b.mp4": the folder goes, "?" turns into "_", and outer dots and
// spaces are trimmed. ".mp4" loses its dot and is refused.
Result<std::string> safeUploadName(std::string_view name) {
  if (size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos) name = name.substr(sep + 1);
  std::u32string kept;
  // An invalid byte reads as U+FFFD, so the stored name is valid text.
  for (char32_t cp : codePoints(name)) {
    if (cp < 0x20 || cp == 0x7F || isFormatChar(cp)) continue;
    kept += cp < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(cp)) != std::string_view::npos
                ? U'_'
                : cp;
  }
  std::string clean = toUtf8(kept);
  std::string_view s = trimSpaceUnicode(clean);
  s = trimDotsAndSpaces(s, false);
  s = trimDotsAndSpaces(s, true);
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return fail("bad file name");
  std::string stem(s.substr(0, dot));
  std::string ext(s.substr(dot));
  if (stem.empty() || ext.size() < 2 || ext.size() > kExtBytes) return fail("bad file name");
  // Windows reserves device names whatever extension follows. The "_" goes on before the cut, so
  // it counts towards the length.
  if (isReservedDeviceName(stem)) stem = "_" + stem;
  if (countChars(stem) > kStemChars) stem = std::string(trimSpaceUnicode(firstChars(stem, kStemChars)));
  return stem + ext;
}

// Tries "a.mp4", "a (2).mp4", "a (3).mp4" and so on, and leaves an empty file under the first free
// name, which the caller must replace or remove.
Result<fs::path> reserve(const fs::path& folder, const std::string& name) {
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int i = 1; i <= kNameVariants; i++) {
    fs::path p = folder / utf8Path(i == 1 ? name : stem + " (" + std::to_string(i) + ")" + ext);
    auto f = createNew(p);
    if (f) return p;
    // Only a taken name is worth another try; other errors would repeat for every variant.
    if (f.error().systemCode() != EEXIST) return fail(f.error());
  }
  return fail("too many files with this name");
}

// Goes by name alone and cannot tell an abandoned part from one still being written, so it must
// not run during an upload. Links are not followed or removed.
void Media::removeStaleUploads() {
  if (upDir_.empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(upDir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    if (isUploadPart(pathToUtf8(it->path().filename())) &&
        it->symlink_status(rm).type() == fs::file_type::regular)
      fs::remove(it->path(), rm);
  }
}

Result<std::pair<std::string, std::string>> Media::SaveUpload(std::string_view rawName, const ReadFn& next) {
  auto name = safeUploadName(rawName);
  if (!name) return fail(name.error());
  if (kind(*name).kind.empty()) return fail("not a media file");
  if (upDir_.empty()) return fail("no upload folder");
  std::error_code ec;
  fs::create_directories(upDir_, ec);
  if (ec) return fail(fsError("mkdir " + pathToUtf8(upDir_), ec));
  fs::path tmp = upDir_ / (std::string(kPartPrefix) + crypto::randomHex(8) + std::string(kPartSuffix));
  auto file = createNew(tmp);
  if (!file) return fail(file.error());
  // Removes the part on every early return below, until its path is cleared.
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code e;
      if (!path.empty()) fs::remove(path, e);
    }
  } cleanup{tmp};

  // The body arrives in socket-sized pieces; they are gathered into whole chunks so the
  // disk sees a few large writes.
  std::vector<char> buf(kCopyChunk);
  uint64_t total = 0;
  for (bool end = false; !end;) {
    size_t filled = 0;
    while (filled < buf.size()) {
      auto n = next(buf.data() + filled, buf.size() - filled);
      if (!n) return fail(n.error());
      if (*n == 0) {
        end = true;
        break;
      }
      filled += *n;
      total += *n;
      // Checked before the chunk is written. A body of exactly uploadLimit bytes passes.
      if (total > env_.uploadLimit) return fail("file too large");
    }
    if (filled > 0 && std::fwrite(buf.data(), 1, filled, file->get()) != filled)
      return fail(errnoError("write " + pathToUtf8(tmp), errno));
  }
  if (std::fflush(file->get()) != 0) return fail(errnoError("write " + pathToUtf8(tmp), errno));
  // Released before closing so that the deleter does not close it twice and a failed close can be
  // reported.
  std::FILE* raw = file->release();
  if (std::fclose(raw) != 0) return fail(errnoError("close " + pathToUtf8(tmp), errno));
  if (total == 0) return fail("empty file");

  fs::path stored;
  {
    MutexLock lock(upMu_);
    auto placeholder = reserve(upDir_, *name);
    if (!placeholder) return fail(placeholder.error());
    // Replaces the empty placeholder; if that fails, the placeholder is removed so no empty clip
    // stays in the library.
    fs::rename(tmp, *placeholder, ec);
    if (ec) {
      std::error_code e;
      fs::remove(*placeholder, e);
      return fail(fsError("rename " + pathToUtf8(tmp), ec));
    }
    // The part has moved, so cleanup has nothing left to remove.
    cleanup.path.clear();
    stored = *placeholder;
  }
  // Without this the next cached listing could lack the new file.
  invalidate();
  std::string id;
  auto roots = Roots();
  for (size_t i = 0; i < roots.size(); i++) {
    // The first root that holds the file gives the ID: under Videos, "Velmora/a.mp4". A path
    // starting with ".." lies outside that root. If no root matches, the ID stays empty.
    fs::path rel = stored.lexically_relative(utf8Path(roots[i]));
    if (!rel.empty() && *rel.begin() != "..") {
      const std::u8string generic = rel.generic_u8string();  // "/" separators, as IDs have
      id = mediaID(static_cast<int>(i), std::string(generic.begin(), generic.end()));
      break;
    }
  }
  return std::pair{id, pathToUtf8(stored.filename())};
}

}  // namespace velmora::media
