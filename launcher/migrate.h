#pragma once
// Moves what is left under the product's earlier name (Tassiro) to Velmora at the start of
// an installed launcher, and rewrites absolute paths inside the moved settings and browser
// profiles. Every file lands by rename, so an interrupted or concurrent run loses nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::launcher {

struct LegacyFolders {
  std::filesystem::path oldData;     // <local app data>/Tassiro
  std::filesystem::path newData;     // dataDir
  std::filesystem::path oldProgram;  // <local app data>/Programs/Tassiro
  std::filesystem::path installDir;
  std::filesystem::path home;
};

// True when anything was migrated.
bool migrateLegacy(const LegacyFolders& folders);

Status moveTree(const std::filesystem::path& source, const std::filesystem::path& destination);
// Copies into a temporary sibling and renames it over destination.
Status copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);

struct PathPair {
  std::string oldText;
  std::string newText;
};
// The folder pairs rewritten inside files, in order, in this platform's path form.
std::vector<PathPair> legacyPathPairs(const LegacyFolders& folders);
// Windows form of the pairs; a pure table so it is tested everywhere.
const std::vector<PathPair>& windowsLegacyPathPairs();

// True when the file was changed and written.
bool rewritePaths(const std::filesystem::path& file, const std::vector<PathPair>& pairs);
// Every occurrence of old, left to right without overlap and ignoring ASCII case.
std::string replaceFold(std::string_view text, std::string_view oldText, std::string_view newText);
// Equal after lexical cleaning, ignoring case.
bool samePathFold(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora::launcher
