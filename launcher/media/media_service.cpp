/*
 * Provides the start step that creates the media libraries and mounts their routes on the hub's
 * router. The libraries share one environment: the platform's, with the hub's clock, a folder
 * picker and an opener that goes through the shell. The hub is given ownership of picker and
 * libraries, because the environment holds a raw picker pointer and the routes refer to the
 * libraries.
 */
#include "launcher/media/media_service.h"

#include "base/format.h"
#include "base/log.h"
#include "base/path.h"
#include "launcher/media/media.h"
#include "launcher/media/media_routes.h"
#include "platform/sim/sim_folder_picker.h"
#include "platform/system.h"

namespace velmora::media {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSimPrefix = "sim:";

}  // namespace

std::unique_ptr<platform::FolderPicker> newFolderPicker(const Settings& settings) {
  const std::string& mode = settings.folderPicker;
  // "sim:/tmp/x" simulates picking /tmp/x. A bare "sim:" has no path and falls through to the log
  // line and the system dialog.
  if (mode.starts_with(kSimPrefix) && mode.size() > kSimPrefix.size())
    return std::make_unique<platform::SimFolderPicker>(utf8Path(mode.substr(kSimPrefix.size())));
  if (!mode.empty()) logf("media: unknown folderPicker setting {}; the system dialog is used", quote(mode));
  return platform::makeFolderPicker();
}

services::StatusExtension mediaExtension(platform::Shell& shell) {
  // The shell is captured by reference, so it must outlive the libraries that open files through
  // it.
  return {services::StartStep::kMedia, "media libraries", [&shell](services::ServiceHub& hub) -> Status {
            const auto& o = hub.options();
            std::shared_ptr<platform::FolderPicker> picker = newFolderPicker(o.settings);
            hub.own(picker);
            MediaEnv env = platformEnv();
            env.clock = o.clock;
            env.picker = picker.get();
            env.open = [&shell](const fs::path& path) { return shell.open(pathToUtf8(path)); };
            const fs::path home = platform::userFolders().home;
            const fs::path& data = o.folders.dataDir;
            auto mount = [&](std::unique_ptr<Media> library) {
              std::shared_ptr<Media> lib = std::move(library);
              registerMedia(hub.router(), *lib);
              hub.own(lib);
            };
            mount(newMedia(data / "media.json", home, env));
            for (const char* name : {"images", "music", "ebooks"})
              mount(newLibrary(name, data / (std::string(name) + ".json"), home, env));
            return {};
          }};
}

}  // namespace velmora::media
