#pragma once
// A drive folder with a copy of velmoramenu and fake launcher, installer and adb, plus a
// fake "chromium" on PATH that writes down the address the menu opens. Starts the menu
// with HOME, XDG folders and TMPDIR inside the test's own folder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace velmora::menu::testing {

class MenuDrive {
 public:
  MenuDrive();
  ~MenuDrive();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path drive() const { return root() / "drive"; }
  std::filesystem::path setup() const { return drive() / "Velmora" / "Setup"; }
  std::filesystem::path downloads() const { return root() / "home" / "Downloads"; }
  std::filesystem::path tmp() const { return root() / "tmp"; }
  // What the fakes leave behind.
  std::filesystem::path marks() const { return root() / "marks"; }

  // A shell script made executable.
  void program(const std::filesystem::path& path, const std::string& body);
  void addLauncher();
  void addInstaller();
  void addApk();
  // adb on the drive; devicesLine is what follows the header of "adb devices".
  void addAdb(const std::string& devicesLine, bool installSucceeds = true);

  // Starts the menu and waits for the address it opens. False when it never did.
  bool start();
  bool running();
  // Waits up to timeout for the menu to end by itself.
  bool exitsWithin(std::chrono::milliseconds timeout);

  uint16_t port() const { return port_; }
  const std::string& key() const { return key_; }
  const std::string& url() const { return url_; }
  // What a fake program wrote into its mark (its working folder, or its arguments); empty
  // when it did not run within a few seconds.
  std::string markText(const std::string& mark) const;
  // The arguments the fake browser was started with.
  std::vector<std::string> browserArgs() const;

  // A request to the menu; with the key unless withKey is false.
  HttpResponse fetch(const std::string& method, const std::string& path, bool withKey = true,
                     std::vector<std::pair<std::string, std::string>> headers = {});

 private:
  velmora::testing::TempDir dir_;
  std::unique_ptr<platform::Processes> processes_;
  std::unique_ptr<platform::Child> menu_;
  uint16_t port_ = 0;
  std::string key_;
  std::string url_;
};

// Waits until the file exists.
bool waitForFile(const std::filesystem::path& p, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace velmora::menu::testing
