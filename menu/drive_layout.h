#pragma once
// Where the menu finds everything: the drive folder it runs from, and the user's install.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace velmora::menu {

// "Velmora" plus ".exe" on Windows.
inline std::string exeName(std::string_view stem) {
  return std::string(stem) + std::string(platform::kExeSuffix);
}

struct DriveLayout {
  std::filesystem::path driveFolder;  // folder of the running executable

  std::filesystem::path velmoraDir() const { return driveFolder / "Velmora"; }
  std::filesystem::path launcher() const { return velmoraDir() / exeName("Velmora"); }
  std::filesystem::path setupDir() const { return velmoraDir() / "Setup"; }
  std::filesystem::path installer() const { return setupDir() / exeName("Velmora-Web-Setup"); }
  std::filesystem::path apk() const { return setupDir() / "VESKAR.apk"; }
  std::filesystem::path driveAdb() const { return setupDir() / "adb" / exeName("adb"); }
  std::filesystem::path menuJson() const { return setupDir() / "menu.json"; }
};

// localAppData/Programs/Velmora: the per-user install.
inline std::filesystem::path installedVelmoraDir(const std::filesystem::path& localAppData) {
  return localAppData / "Programs" / "Velmora";
}

}  // namespace velmora::menu
