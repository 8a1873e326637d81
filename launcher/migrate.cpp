/*
 * Moves the data, video and download folders from the old product name to the new one, copies a
 * missing tunnel configuration, then rewrites old absolute paths in settings and browser profiles.
 * migrateLegacy drives it: moveTree renames or merges folders and falls back to copying, and
 * rewritePaths runs only when something was moved or copied, because it works on files in their
 * new place. Failed moves are logged and do not stop the remaining steps; what could not be moved
 * stays in the old folder, where a later run finds it again.
 */
#include "launcher/migrate.h"

#include <algorithm>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace velmora::launcher {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProfileFiles[] = {"prefs.js", "user.js", "extensions.json", "compatibility.ini",
                                         "handlers.json"};

// Normalising keeps a trailing separator, so it is cut here to make "/a/b/" equal "/a/b". The size
// check leaves the root "/" intact.
std::string cleaned(const fs::path& p) {
  std::string s = pathToUtf8(p.lexically_normal());
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

Status removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(fsError("remove " + pathToUtf8(p), ec));
  return {};
}

// Pre-order copy of a tree; the first error stops it.
Status copyTree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(fsError("mkdir " + pathToUtf8(destination), ec));
  fs::recursive_directory_iterator it(source, ec), end;
  if (ec) return fail(fsError("walk " + pathToUtf8(source), ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(fsError("walk " + pathToUtf8(source), ec));
    fs::path target = destination / fs::relative(it->path(), source);
    if (it->is_directory()) {
      fs::create_directories(target, ec);
      if (ec) return fail(fsError("mkdir " + pathToUtf8(target), ec));
    } else if (auto copied = copyFile(it->path(), target); !copied) {
      return copied;
    }
  }
  // A failed increment makes the iterator equal to end, so the loop stops as if the walk were
  // complete. Without this check moveTree would take a partial copy for a whole one and delete the
  // source.
  if (ec) return fail(fsError("walk " + pathToUtf8(source), ec));
  return {};
}

}  // namespace

// The texts start below the user's folder, so they match for whatever drive and user name come
// before them. The Programs pair is needed because "\AppData\Local\Programs\Tassiro" does not
// contain the first pair's text.
const std::vector<PathPair>& windowsLegacyPathPairs() {
  static const std::vector<PathPair> pairs = {
      {"\\AppData\\Local\\Tassiro", "\\AppData\\Local\\Velmora"},
      {"\\Programs\\Tassiro", "\\Programs\\Velmora"},
      {"\\Videos\\Tassiro", "\\Videos\\Velmora"},
      {"\\Downloads\\Tassiro", "\\Downloads\\Velmora"},
  };
  return pairs;
}

std::vector<PathPair> legacyPathPairs(const LegacyFolders& f) {
  if (platform::kWindowsPaths) return windowsLegacyPathPairs();
  // POSIX folders have no fixed names to match, so the pairs are the folders themselves.
  auto pair = [](const fs::path& old) {
    return PathPair{pathToUtf8(old), pathToUtf8(old.parent_path() / "Velmora")};
  };
  std::vector<PathPair> pairs = {pair(f.oldData)};
  if (!f.oldProgram.empty()) pairs.push_back(pair(f.oldProgram));
  if (!f.home.empty()) {
    pairs.push_back(pair(f.home / "Videos" / "Tassiro"));
    pairs.push_back(pair(f.home / "Downloads" / "Tassiro"));
  }
  return pairs;
}

std::string replaceFold(std::string_view text, std::string_view oldText, std::string_view newText) {
  // An empty search text would match at every position without moving i forward, and the loop
  // would not end.
  if (oldText.empty()) return std::string(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The scan continues after the matched text and does not look at what was inserted, so a new
    // text that contains the old one cannot be replaced again.
    if (i + oldText.size() <= text.size() && equalFoldAscii(text.substr(i, oldText.size()), oldText)) {
      out.append(newText);
      i += oldText.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool samePathFold(const fs::path& a, const fs::path& b) { return equalFoldAscii(cleaned(a), cleaned(b)); }

Status copyFile(const fs::path& source, const fs::path& destination) {
  fs::path tmp = destination;
  tmp += ".tmp";
  std::error_code ec;
  // Overwriting lets a .tmp file left by an interrupted run be reused instead of blocking the
  // copy.
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, destination, ec);
  if (ec) {
    // A second error code keeps the clean-up from overwriting ec, which the message below still
    // needs.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail(fsError("copy " + pathToUtf8(source) + " to " + pathToUtf8(destination), ec));
  }
  return {};
}

Status moveTree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as existing. A missing
  // source is a success, which makes a repeated move harmless.
  if (!fs::exists(fs::symlink_status(source, ec))) return {};
  if (!fs::exists(fs::symlink_status(destination, ec))) {
    fs::create_directories(destination.parent_path(), ec);
    // The result of create_directories is not checked because rename sets ec again and fails if
    // the parent is missing. A failed rename, whatever its cause, leads to the copy.
    fs::rename(source, destination, ec);
    if (!ec) return {};
    // Across volumes: copy, and delete the source only once every file has landed.
    Status copied = fs::is_directory(source) ? copyTree(source, destination) : copyFile(source, destination);
    if (!copied) return copied;
    return removeTree(source);
  }
  if (fs::is_directory(source) && fs::is_directory(destination)) {
    // The entries are listed before the first move because renaming them away during the walk
    // would change the folder under the iterator.
    std::vector<fs::path> entries;
    fs::directory_iterator it(source, ec), end;
    if (ec) return fail(fsError("list " + pathToUtf8(source), ec));
    for (; it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return fail(fsError("list " + pathToUtf8(source), ec));
    std::sort(entries.begin(), entries.end());
    Status first;
    for (const auto& e : entries) {
      Status moved = moveTree(e, destination / e.filename());
      // One failed entry does not hold back the others; the first error is kept. Returning it
      // before removeTree protects the entries that did not move.
      if (!moved && first) first = moved;
    }
    if (!first) return first;
  }
  // Anything still in the source is older than what the destination already holds.
  return removeTree(source);
}

bool rewritePaths(const fs::path& file, const std::vector<PathPair>& pairs) {
  auto text = readFile(file);
  if (!text) return false;
  std::string out = *text;
  for (const auto& p : pairs) {
    // The three passes cover the path as written, with backslashes doubled as in JSON and prefs.js
    // strings, and with forward slashes. Each pass works on the result of the one before.
    out = replaceFold(out, p.oldText, p.newText);
    out = replaceFold(out, replaceAll(p.oldText, "\\", "\\\\"), replaceAll(p.newText, "\\", "\\\\"));
    out = replaceFold(out, replaceAll(p.oldText, "\\", "/"), replaceAll(p.newText, "\\", "/"));
  }
  if (out == *text) return false;
  return writeFileAtomic(file, out, {.mode = fs::perms(0644)}).has_value();
}

bool migrateLegacy(const LegacyFolders& f) {
  bool moved = false;
  std::error_code ec;
  // The comparison must come before the move: where file names ignore case, moveTree would meet
  // the source as its own destination, take every file for already present and remove it.
  if (fs::exists(f.oldData, ec) && !samePathFold(f.oldData, f.newData)) {
    // Set before the result is known, so that paths are rewritten even for a partly moved folder.
    moved = true;
    if (auto r = moveTree(f.oldData, f.newData); !r) logf("migrate data: {}", r.error().message());
  }
  if (!f.oldProgram.empty() && !f.installDir.empty() && !samePathFold(f.oldProgram, f.installDir)) {
    fs::path conf = f.installDir / "wireproxy.conf";
    fs::path oldConf = f.oldProgram / "wireproxy.conf";
    // The configuration is copied only when the install folder has none, and the old one stays. It
    // counts as migrated only if the copy succeeded.
    if (!fs::exists(conf, ec) && fs::exists(oldConf, ec) && copyFile(oldConf, conf)) moved = true;
  }
  if (!f.home.empty()) {
    for (const char* folder : {"Videos", "Downloads"}) {
      fs::path old = f.home / folder / "Tassiro";
      if (!fs::exists(old, ec)) continue;
      if (auto r = moveTree(old, f.home / folder / "Velmora"); !r)
        logf("migrate {}: {}", folder, r.error().message());
      moved = true;
    }
  }
  if (!moved) return false;

  const auto pairs = legacyPathPairs(f);
  int rewritten = 0;
  // Only .json files directly in the data folder are visited. A folder that cannot be opened sets
  // ec and ends the loop at once.
  for (fs::directory_iterator it(f.newData, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json" && it->is_regular_file() && rewritePaths(it->path(), pairs))
      rewritten++;
  }
  for (fs::directory_iterator it(f.newData / "profiles", ec), end; !ec && it != end; it.increment(ec)) {
    for (const char* name : kProfileFiles) {
      if (rewritePaths(it->path() / name, pairs)) rewritten++;
    }
    std::error_code ignored;
    // The file is compressed, so text replacement cannot reach paths inside it. Firefox-based
    // browsers build this cache again when it is missing.
    fs::remove(it->path() / "addonStartup.json.lz4", ignored);
  }
  logf("migrate: Tassiro -> Velmora done ({} files rewritten)", rewritten);
  return true;
}

}  // namespace velmora::launcher
