/*
 * Tests the registration of a link scheme on a freedesktop system in three layers. The first tests
 * feed plain text to the functions that edit mimeapps.list and build a desktop entry. The next
 * ones register through makeLinkSchemes into folders laid out by Install, including a run of the
 * shared contract. The last lets xdg-mime and gio read the files and start a handler script. Each
 * test that touches files builds its own Install, so they share no state.
 */
#include "platform/link_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "base/file.h"
#include "base/path.h"
#include "platform/xdg_files.h"
#include "tests/support/contracts/link_schemes_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::writeText;

// The expected texts below spell out both values again, so the scheme name has to change in all of
// these places together.
constexpr char kMime[] = "x-scheme-handler/velmora-uhilduv";
constexpr char kId[] = "velmora-uhilduv.desktop";

TEST(SetDefaultApplication, OneEntryInTheDefaultsGroupAndEverythingElseKept) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const std::string e = std::string(kMime) + "=" + kId + "\n";
  const Case cases[] = {
      {"no file yet", "",
       "[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"},
      {"other groups only, no final line feed", "[Added Associations]\ntext/plain=a.desktop",
       "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n"
       "x-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"},
      {"entry with another handler, duplicates, blanks around the key",
       "# mine\n[Default Applications]\ntext/html=b.desktop\n x-scheme-handler/velmora-uhilduv = "
       "old.desktop\n"
       "x-scheme-handler/velmora-uhilduv=older.desktop\n[Added Associations]\n"
       "x-scheme-handler/velmora-uhilduv=keep.desktop\n",
       "# mine\n[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"
       "text/html=b.desktop\n[Added Associations]\nx-scheme-handler/velmora-uhilduv=keep.desktop\n"},
      {"similar key is another key", "[Default Applications]\nx-scheme-handler/velmora-uhilduv2=x.desktop\n",
       "[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"
       "x-scheme-handler/velmora-uhilduv2=x.desktop\n"},
      {"already registered",
       "[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n",
       "[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"},
  };
  for (const Case& c : cases) {
    std::string once = xdg::setDefaultApplication(c.text, kMime, kId);
    EXPECT_EQ(once, c.want) << c.name;
    // Feeding the result back in must change nothing. registeredAs() below relies on this to
    // recognise a default that is already set.
    EXPECT_EQ(xdg::setDefaultApplication(once, kMime, kId), once) << c.name << ": not stable";
  }
}

TEST(DesktopEntry, ExecutablePathQuotedForTheExecKey) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/Velmora/velmora-launcher", R"(Exec="/opt/Velmora/velmora-launcher" %u)"},
      {"/opt/a b/v", R"(Exec="/opt/a b/v" %u)"},
      {R"(/o/$x"y`z\w/v)", R"(Exec="/o/\\$x\\"y\\`z\\\\w/v" %u)"},
      {"/o/100%/v", R"(Exec="/o/100%%/v" %u)"},
  };
  for (const Case& c : cases) {
    auto entry = xdg::desktopEntry({"velmora-uhilduv", "Velmora Compatible profile", c.path});
    ASSERT_TRUE(entry) << c.path;
    // The line feeds on both sides make this match a whole line, so extra text before or after the
    // Exec value fails too.
    EXPECT_NE(entry->find(std::string("\n") + c.exec + "\n"), std::string::npos) << c.path << "\n" << *entry;
    EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/velmora-uhilduv;\n"), std::string::npos);
  }
  // A line feed in the path would begin a second Exec line in the entry, so no entry may be built
  // at all.
  EXPECT_FALSE(xdg::desktopEntry({"velmora-uhilduv", "V", "/opt/a\nExec=/bin/evil"}));
}

// A user's folders inside one temporary directory. The constructor only composes the paths; a test
// that needs the data or config folder beforehand has to create it.
struct Install {
  TempDir tmp;
  UserFolders folders;
  Install() {
    folders.home = tmp.path();
    folders.localAppData = tmp.path() / "data";
    folders.config = tmp.path() / "config";
  }
  fs::path entryPath() const { return folders.localAppData / "applications" / kId; }
  fs::path mimeappsPath() const { return folders.config / "mimeapps.list"; }
};

// A file replaced by renaming a new one over it gets another inode, so equal numbers before and
// after mean it was not replaced. If stat fails, the zeroed struct gives 0.
ino_t inode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// The contract over real files: the desktop entry and the user's default handler.
struct XdgLinkSchemesTraits {
  // Has to stay above real: members are initialised in the order of declaration, and
  // makeLinkSchemes reads in.folders.
  Install in;
  std::unique_ptr<LinkSchemes> real = makeLinkSchemes(in.folders);
  LinkSchemes& schemes() { return *real; }
  // Compares the stored entry with a freshly built one, byte for byte. A missing file on either
  // side counts as not registered.
  bool registeredAs(const LinkScheme& scheme) {
    auto entry = readFile(in.folders.localAppData / "applications" / xdg::desktopId(scheme));
    auto defaults = readFile(in.mimeappsPath());
    // The default already points at the entry when setting it again changes nothing.
    return entry && defaults && *entry == xdg::desktopEntry(scheme).value_or("") &&
           *defaults == xdg::setDefaultApplication(*defaults, "x-scheme-handler/" + scheme.scheme,
                                                   xdg::desktopId(scheme));
  }
  // A folder in the place of mimeapps.list can be neither read as text nor overwritten as a file,
  // which makes registering fail.
  void breakStore() { fs::create_directories(in.mimeappsPath()); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Xdg, LinkSchemesContract, XdgLinkSchemesTraits);

TEST(XdgLinkSchemes, RegisteringTwiceWritesOnceAndKeepsOtherDefaults) {
  Install in;
  // Another program's default is there first, so the test can see that it survives below the new
  // entry.
  writeText(in.folders.config, "mimeapps.list", "[Default Applications]\ntext/html=other-browser.desktop\n");
  auto schemes = makeLinkSchemes(in.folders);
  const LinkScheme scheme{"velmora-uhilduv", "Velmora Compatible profile", "/opt/Velmora/velmora-launcher"};
  ASSERT_TRUE(schemes->registerScheme(scheme));
  EXPECT_EQ(readFile(in.mimeappsPath()).value_or(""),
            "[Default Applications]\nx-scheme-handler/velmora-uhilduv=velmora-uhilduv.desktop\n"
            "text/html=other-browser.desktop\n");
  EXPECT_EQ(readFile(in.entryPath()).value_or(""), *xdg::desktopEntry(scheme));

  // Taken between the two registrations; the second must leave both files in place instead of
  // writing them anew.
  auto before = std::pair{inode(in.entryPath()), inode(in.mimeappsPath())};
  ASSERT_TRUE(schemes->registerScheme(scheme));
  EXPECT_EQ(before, (std::pair{inode(in.entryPath()), inode(in.mimeappsPath())}));
}

// A list that exists but cannot be read must not be treated as empty, since writing a new one
// would lose the user's other defaults.
TEST(XdgLinkSchemes, UnreadableMimeappsIsNeverReplaced) {
  Install in;
  fs::create_directories(in.mimeappsPath());  // a folder where the list should be
  auto result = makeLinkSchemes(in.folders)->registerScheme({"velmora-uhilduv", "V", "/opt/v"});
  EXPECT_FALSE(result);
  EXPECT_TRUE(fs::is_directory(in.mimeappsPath()));
}

// What the desktop's own tools make of the files: the default handler, and the handler
// started with the link as its one argument.
std::string run(const std::string& command) {
  // Stays empty when popen fails. The exit status is dropped, so callers judge a command by its
  // output alone.
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

// The shell's command -v prints something for a tool it finds and nothing for a missing one, so
// any output means yes.
bool onPath(const std::string& tool) { return run("command -v " + tool + " 2>/dev/null") != ""; }

// A prefix for a shell command, hence the blank at its end. env -i drops the caller's variables,
// and XDG_DATA_DIRS names a folder that is not created, so handlers installed on the machine
// cannot answer in place of the test's own.
std::string cleanEnv(const Install& in) {
  return "env -i PATH=/usr/bin:/bin HOME='" + pathToUtf8(in.tmp.path()) + "' XDG_DATA_HOME='" +
         pathToUtf8(in.folders.localAppData) + "' XDG_CONFIG_HOME='" + pathToUtf8(in.folders.config) +
         "' XDG_DATA_DIRS='" + pathToUtf8(in.tmp.path() / "none") + "' ";
}

TEST(XdgLinkSchemes, DesktopToolsStartTheHandlerWithTheLink) {
  if (!onPath("xdg-mime") || !onPath("gio")) GTEST_SKIP() << "xdg-mime or gio missing";
  Install in;
  // Every character the Exec quoting must protect, in the launcher's folder name.
  fs::path handler = velmora::testing::writeScript(
      in.tmp.path() / R"(Velmora $x"y`z\w)", "velmora-launcher",
      "printf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  ASSERT_TRUE(makeLinkSchemes(in.folders)
                  ->registerScheme({"velmora-uhilduv", "Velmora Compatible profile", handler}));

  EXPECT_EQ(run(cleanEnv(in) + "xdg-mime query default x-scheme-handler/velmora-uhilduv"),
            std::string(kId) + "\n");

  // The blank as %20, the & and the $HOME would show up changed if a shell parsed the link again
  // on its way to the handler.
  const std::string link = "velmora-uhilduv:https://127.0.0.1/a%20b?x=1&y=$HOME";
  run(cleanEnv(in) + "gio open '" + link + "' 2>&1");
  fs::path args = pathToUtf8(handler) + ".args";
  // gio open may return before the handler has run, so the file is waited for.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(args); }));
  // One line equal to the link proves a single argument; a split link would give several lines.
  EXPECT_EQ(readFile(args).value_or("(handler not started)"), link + "\n");
}

}  // namespace
}  // namespace velmora::platform
