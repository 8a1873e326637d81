#pragma once
// A library over a throw-away home and data folder: known folders are home/<name>, the clock
// is fake, the folder picker is the scripted double and "open" records its paths.

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "launcher/media/media.h"
#include "platform/sim/sim_folder_picker.h"
#include "tests/support/temp_dir.h"

namespace velmora::media::testing {

struct LibraryFixture {
  velmora::testing::TempDir tmp;
  std::filesystem::path home = tmp.path() / "home";
  std::filesystem::path data = tmp.path() / "data";
  FakeClock clock;
  platform::SimFolderPicker picker;
  std::set<std::filesystem::path> removable;
  std::vector<std::filesystem::path> opened;
  bool canOpen = true;
  uint64_t uploadLimit = kUploadLimit;

  LibraryFixture() {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(data);
  }

  MediaEnv env() {
    MediaEnv e;
    e.clock = &clock;
    e.picker = &picker;
    e.knownFolder = [](std::string_view name, const std::filesystem::path& h) {
      return h / std::string(name);
    };
    e.removableDrive = [this](const std::filesystem::path& p) { return removable.contains(p); };
    if (canOpen) {
      e.open = [this](const std::filesystem::path& p) -> Status {
        opened.push_back(p);
        return {};
      };
    }
    e.uploadLimit = uploadLimit;
    return e;
  }
  std::unique_ptr<Media> video() { return newMedia(data / "media.json", home, env()); }
  std::unique_ptr<Media> library(std::string_view name) {
    return newLibrary(name, data / (std::string(name) + ".json"), home, env());
  }
  std::filesystem::path videos() const { return home / "Videos"; }
  std::filesystem::path uploads() const { return home / "Videos" / "Velmora"; }
};

// Writes bytes to path (creating folders) with the modification time secondsAfterEpoch.
std::filesystem::path makeFile(const std::filesystem::path& path, const std::string& bytes = "x",
                               int64_t mtimeSeconds = 1'700'000'000);

}  // namespace velmora::media::testing
