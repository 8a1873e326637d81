/*
 * Registers a URL scheme for the user by writing two files. The desktop entry goes out first and
 * the default in mimeapps.list second, so a failed first write leaves the default untouched. The
 * list is read, changed in memory and written back whole.
 */
#include "platform/link_scheme.h"

#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/xdg_files.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// Mirrors what "xdg-mime default" does, without needing the tool: the entry goes to
// $XDG_DATA_HOME/applications, the default to $XDG_CONFIG_HOME/mimeapps.list.
class XdgLinkSchemes final : public LinkSchemes {
 public:
  explicit XdgLinkSchemes(UserFolders folders) : folders_(std::move(folders)) {}

  Status registerScheme(const LinkScheme& scheme) override {
    auto entry = xdg::desktopEntry(scheme);
    if (!entry) return fail(entry.error());
    fs::path applications = folders_.localAppData / "applications";
    if (auto ok = writeInto(applications, xdg::desktopId(scheme), *entry); !ok) return ok;

    fs::path mimeapps = folders_.config / "mimeapps.list";
    // Stays empty when the list does not exist yet, so the update starts a new one.
    std::string current;
    if (auto text = readFile(mimeapps, kMaxMimeappsBytes)) {
      current = std::move(*text);
    } else if (text.error().kind() != ErrorKind::kNotFound) {
      return fail(text.error());  // never replace a list we could not read
    }
    std::string updated =
        xdg::setDefaultApplication(current, "x-scheme-handler/" + scheme.scheme, xdg::desktopId(scheme));
    return writeInto(folders_.config, "mimeapps.list", updated);
  }

 private:
  // 4 << 20 is 4,194,304 bytes, the read limit for the list.
  static constexpr uint64_t kMaxMimeappsBytes = 4 << 20;

  static Status writeInto(const fs::path& folder, const std::string& name, const std::string& text) {
    std::error_code ec;
    // An existing folder is no error here, so ec is set only when the folder cannot be made.
    fs::create_directories(folder, ec);
    if (ec) return fail(fsError("create " + pathToUtf8(folder), ec));
    auto written = writeFileAtomic(folder / name, text);
    if (!written) return fail(written.error());
    return {};
  }

  UserFolders folders_;
};

}  // namespace

std::unique_ptr<LinkSchemes> makeLinkSchemes(const UserFolders& folders) {
  return std::make_unique<XdgLinkSchemes>(folders);
}

}  // namespace velmora::platform
