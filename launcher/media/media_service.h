#pragma once
// The four media libraries as one start-up step of the status service: "media", "images",
// "music" and "ebooks", in that order, each with its routes.

#include <memory>

#include "base/settings.h"
#include "launcher/services/status_service.h"
#include "platform/folder_picker.h"
#include "platform/shell.h"

namespace velmora::media {

// The folder chooser the settings name: the system's dialog, or with "sim:<file>" the
// scripted one that answers from that file (end-to-end tests; settings.json lies in the
// install folder, which pages cannot write).
std::unique_ptr<platform::FolderPicker> newFolderPicker(const Settings& settings);

// The libraries open files on the desktop through shell, which must outlive the service.
services::StatusExtension mediaExtension(platform::Shell& shell);

}  // namespace velmora::media
