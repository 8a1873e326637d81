/*
 * Builds a temporary drive on which the real menu program runs among shell scripts that stand in
 * for the programs it starts. Each script leaves a file under marks(), from which a test learns
 * what was started, where and with which arguments. start() reads the port and key out of the
 * address given to the fake browser, and fetch() needs both, so it comes after start(). Programs
 * can be added to the drive before or while the menu runs.
 */
#include "tests/menu/menu_fixture.h"

#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/system.h"

namespace velmora::menu::testing {
namespace fs = std::filesystem;
using velmora::testing::writeScript;
using velmora::testing::writeText;

namespace {
// Shell lines that put command's output into the mark whole, so a reader that sees the
// file never sees it half written.
std::string toMark(const fs::path& mark, const std::string& command) {
  // The path stands in single quotes, so spaces in it are harmless but it must not contain a
  // single quote. A later run replaces the earlier mark.
  return command + " > '" + pathToUtf8(mark) + ".tmp'\nmv '" + pathToUtf8(mark) + ".tmp' '" +
         pathToUtf8(mark) + "'\n";
}
}  // namespace

bool waitForFile(const fs::path& p, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The file is looked for before the clock is checked, so a file that is already there is found
  // even with a timeout of zero.
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// VELMORA_BIN has to name the folder of the built programs. Creating setup() also creates drive()
// above it, which the copy below needs.
MenuDrive::MenuDrive() : processes_(platform::makeProcesses()) {
  for (const fs::path& p : {setup(), downloads(), tmp(), marks(), root() / "bin", root() / "run"}) {
    fs::create_directories(p);
  }
  fs::copy_file(fs::path(std::getenv("VELMORA_BIN")) / platform::exeName("velmoramenu"),
                drive() / platform::exeName("velmoramenu"));
  // The QR code's address; nothing is ever sent there.
  writeText(drive(), "settings.json", R"({"webAddress": "https://veskar.example/app"})");
  // One argument per line, the form browserArgs() splits again; the quotes around $@ keep an
  // argument with spaces whole.
  program(root() / "bin" / "chromium", toMark(marks() / "browser", "printf '%s\\n' \"$@\""));
  program(root() / "bin" / "xdg-open", toMark(marks() / "xdg-open", "printf '%s\\n' \"$@\""));
}

MenuDrive::~MenuDrive() {
  // The wait after the kill makes sure the process is gone before dir_, the first member and so
  // the last destroyed, goes.
  if (menu_ && running()) {
    (void)menu_->kill();
    menu_->wait();
  }
}

void MenuDrive::program(const fs::path& path, const std::string& body) {
  writeScript(path.parent_path(), pathToUtf8(path.filename()), body);
}

void MenuDrive::addLauncher() {
  // The mark holds the folder the program was started in, which is what the tests check.
  program(drive() / "Velmora" / "Velmora", toMark(marks() / "launcher", "pwd"));
}

void MenuDrive::addInstaller() { program(setup() / "Velmora-Web-Setup", toMark(marks() / "setup", "pwd")); }

// The space after \x04 also ends the hex escape; a letter from a to f there would be read as part
// of it.
void MenuDrive::addApk() { writeText(setup(), "VESKAR.apk", "PK\x03\x04 the companion app"); }

void MenuDrive::addAdb(const std::string& devicesLine, bool installSucceeds) {
  // "devices" prints the list and exits without a mark; any other command records its arguments
  // and then succeeds or fails. devicesLine becomes part of printf's format: a backslash and t in
  // it print as a tab, and a percent sign would be taken as a conversion.
  program(setup() / "adb" / "adb",
          "if [ \"$1\" = devices ]; then printf 'List of devices attached\\n" + devicesLine +
              "\\n\\n'; exit 0; fi\n" + toMark(marks() / "adb-install", "printf '%s\\n' \"$@\"") +
              (installSucceeds
                   ? "echo 'Performing Streamed Install'\necho Success\n"
                   : "echo 'adb: failed to install: Failure [INSTALL_FAILED_INVALID_APK]'\nexit 1\n"));
}

bool MenuDrive::start() {
  platform::SpawnOptions o;
  o.program = drive() / platform::exeName("velmoramenu");
  // The fakes' folder leads PATH, so chromium and xdg-open come from there; the system folders
  // stay for the tools the scripts call, such as mv.
  o.env = std::vector<std::string>{
      "PATH=" + pathToUtf8(root() / "bin") + ":/usr/bin:/bin",
      "HOME=" + pathToUtf8(root() / "home"),
      "XDG_DATA_HOME=" + pathToUtf8(root() / "home" / ".local" / "share"),
      "XDG_CONFIG_HOME=" + pathToUtf8(root() / "home" / ".config"),
      "XDG_RUNTIME_DIR=" + pathToUtf8(root() / "run"),
      "TMPDIR=" + pathToUtf8(tmp()),
  };
  o.cwd = root();
  o.killWithParent = true;
  o.outputFile = root() / "menu.log";
  auto child = processes_->spawn(o);
  if (!child) return false;
  menu_ = std::move(*child);
  // The browser's mark doubles as the ready signal, as the address is known only from it.
  if (!waitForFile(marks() / "browser")) return false;
  for (const std::string& arg : browserArgs()) {
    if (!arg.starts_with("--app=")) continue;
    url_ = arg.substr(6);
    // http://127.0.0.1:PORT/?k=KEY
    size_t colon = url_.find(':', 7);
    size_t slash = url_.find('/', colon);
    port_ = static_cast<uint16_t>(std::stoi(url_.substr(colon + 1, slash - colon - 1)));
    size_t k = url_.find("?k=");
    if (k != std::string::npos) key_ = url_.substr(k + 3);
  }
  // The port stays 0 when no argument began with --app=, which counts as a failed start.
  return port_ != 0;
}

// A wait of zero only polls, and no exit code means alive. Before start() there is no child and
// the answer is false.
bool MenuDrive::running() { return menu_ && !menu_->waitFor(std::chrono::milliseconds(0)).has_value(); }

bool MenuDrive::exitsWithin(std::chrono::milliseconds timeout) {
  return menu_ && menu_->waitFor(timeout).has_value();
}

std::string MenuDrive::markText(const std::string& mark) const {
  // The menu may answer before the program it started has written its mark, hence the wait. The
  // trim takes off the line end left by pwd or printf.
  if (!waitForFile(marks() / mark)) return {};
  auto text = readFile(marks() / mark);
  return text ? std::string(trimSpace(*text)) : std::string();
}

std::vector<std::string> MenuDrive::browserArgs() const {
  std::vector<std::string> out;
  auto text = readFile(marks() / "browser");
  if (!text) return out;
  for (std::string_view line : split(*text, '\n')) {
    // The text ends in a newline, so the split leaves an empty last piece to skip; an empty
    // argument would be dropped as well.
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

HttpResponse MenuDrive::fetch(const std::string& method, const std::string& path, bool withKey,
                              std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.method = method;
  r.url = "http://127.0.0.1:" + std::to_string(port_) + path;
  r.headers = std::move(headers);
  if (withKey) r.headers.emplace_back("X-Menu-Key", key_);
  r.timeout = std::chrono::seconds(10);
  auto reply = httpFetch(r);
  // A failed exchange gives an empty response, so a test fails on its own comparison.
  return reply ? *reply : HttpResponse{};
}

}  // namespace velmora::menu::testing
