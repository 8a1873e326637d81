#pragma once
// The launcher's folders and profile words, resolved once at start and read-only after.

#include <array>
#include <filesystem>
#include <string_view>

namespace velmora::launcher {

inline constexpr std::string_view kSecure = "turvaline";  // through the tunnel
inline constexpr std::string_view kCompat = "uhilduv";    // without it
inline constexpr std::array<std::string_view, 2> kProfiles = {kSecure, kCompat};

struct Folders {
  std::filesystem::path installDir;  // folder of the launcher executable (long form)
  std::filesystem::path dataDir;     // "Data" beside it when portable, else <local app data>/Velmora
  bool portableMode = false;

  // installDir/<profile>/LibreWolf
  std::filesystem::path browserDir(std::string_view profile) const {
    return installDir / profile / "LibreWolf";
  }
  // dataDir/profiles/<profile>
  std::filesystem::path profileDir(std::string_view profile) const { return dataDir / "profiles" / profile; }
  // Left by the updater after it installed a new browser version, until that version has
  // run for a while without crashing.
  std::filesystem::path updateFlag() const { return installDir / ".uuendus" / "uus.flag"; }
};

}  // namespace velmora::launcher
