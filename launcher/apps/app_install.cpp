/*
 * Turns an uploaded file into the "files" folder of an app and returns the page that opens it.
 * installUpload picks the route by the upload's name and makes the folders; an HTML page is then
 * renamed into place, while a zip is mapped and written out entry by entry. Each file entry's name
 * goes through safeRel before a path is built from it, and the names kept are handed to entryPage
 * at the end. An error stops the work at once and leaves what was already written.
 */
#include "launcher/apps/app_install.h"

#include <set>
#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/apps/app_rules.h"
#include "launcher/apps/file_out.h"
#include "launcher/apps/zip_reader.h"
#include "platform/mapped_file.h"

namespace velmora::apps {
namespace fs = std::filesystem;
namespace {

// create_directory returns false without an error when the folder is already there, so an existing
// folder is accepted and only has its mode set.
Status makeFolder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::create_directory(dir, ec) && ec) return fail(fsError("mkdir " + pathToUtf8(dir), ec));
  fs::permissions(dir, kFolderMode, ec);
  if (ec) return fail(fsError("chmod " + pathToUtf8(dir), ec));
  return {};
}

// Creates the folders of rel below root (0700 each).
Status makeParents(const fs::path& root, std::string_view rel) {
  fs::path dir = root;
  auto parts = split(rel, '/');
  // Stops before the last part, which is the file itself: "a/b/c.js" makes "a" and "a/b".
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    // Going through u8string makes the path read the bytes as UTF-8 whatever the platform's narrow
    // encoding is.
    dir /= fs::path(std::u8string(parts[i].begin(), parts[i].end()));
    std::error_code ec;
    if (fs::is_directory(dir, ec)) continue;
    if (auto ok = makeFolder(dir); !ok) return ok;
  }
  return {};
}

// rel must have passed safeRel: joining an absolute path would replace root instead of extending
// it.
fs::path below(const fs::path& root, std::string_view rel) {
  return root / fs::path(std::u8string(rel.begin(), rel.end())).make_preferred();
}

Result<std::string> installHtml(const fs::path& upload, const fs::path& files) {
  fs::path target = files / "index.html";
  std::error_code ec;
  // A rename cannot cross file systems, so the upload has to lie on the same one as files. It also
  // keeps the old mode, which is why the mode is set afterwards.
  fs::rename(upload, target, ec);
  if (ec) return fail(fsError("rename " + pathToUtf8(upload), ec));
  fs::permissions(target, kFileMode, ec);
  if (ec) return fail(fsError("chmod " + pathToUtf8(target), ec));
  return std::string("index.html");
}

Result<std::string> installZip(const fs::path& upload, const fs::path& files, const InstallLimits& limits) {
  std::error_code ec;
  if (fs::file_size(upload, ec) == 0 && !ec) return fail("bad zip");  // nothing to map
  auto mapped = platform::MappedFile::open(upload);
  if (!mapped) return fail(mapped.error());
  auto zip = ZipReader::open(mapped->bytes());
  if (!zip) return fail("bad zip");
  std::set<std::string> names;
  uint64_t total = 0;
  for (uint64_t i = 0; i < zip->size(); i++) {
    auto entry = zip->entry(i);
    if (!entry) return fail("bad zip");
    // Folders come from the file names through makeParents, so an empty folder in the archive is
    // not created.
    if (entry->directory) continue;
    auto rel = safeRel(entry->name);
    if (!rel || names.size() >= limits.maxFiles) return fail("bad path in zip");
    if (auto ok = makeParents(files, *rel); !ok) return fail(ok.error());
    FileOut out(below(files, *rel));
    if (auto ok = out.open(); !ok) return fail(ok.error());
    // Each entry gets only what the earlier ones left: with a limit of 100 and a first entry of 60
    // bytes, a second of 50 may use 40 and ends as "too large".
    auto n =
        zip->read(i, limits.maxTotalBytes - total, [&](std::string_view chunk) { return out.write(chunk); });
    if (!n) {
      switch (n.error().failure) {
        case ZipReader::Failure::kOpen:
          return fail("bad zip");
        case ZipReader::Failure::kRead:
        case ZipReader::Failure::kLimit:
          return fail("too large");
        case ZipReader::Failure::kSink:
          return fail(n.error().error);
      }
    }
    if (auto ok = out.close(); !ok) return fail(ok.error());
    total += *n;
    names.insert(std::move(*rel));
  }
  auto entry = entryPage(std::vector<std::string>(names.begin(), names.end()));
  if (!entry) return fail("no html file");
  return *entry;
}

}  // namespace

Result<std::string> installUpload(const fs::path& upload, std::string_view uploadName, const fs::path& folder,
                                  const InstallLimits& limits) {
  std::string lower = toLowerAscii(uploadName);
  bool html = lower.ends_with(".html") || lower.ends_with(".htm");
  // Refused before any folder is made, so a wrong file type leaves nothing on disk.
  if (!html && !lower.ends_with(".zip")) return fail("html or zip required");
  if (auto ok = makeFolder(folder); !ok) return fail(ok.error());
  fs::path files = folder / "files";
  if (auto ok = makeFolder(files); !ok) return fail(ok.error());
  return html ? installHtml(upload, files) : installZip(upload, files, limits);
}

}  // namespace velmora::apps
