#include "platform/link_scheme.h"

// clang-format off
#include "platform/win32/win_api.h"
// clang-format on

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/win32/registry_link_schemes.h"
#include "platform/win32/win_error.h"
#include "tests/support/contracts/link_schemes_contract.h"

namespace velmora::platform {
namespace {

std::string readValue(const std::wstring& key, const wchar_t* name) {
  wchar_t buf[1024];
  DWORD bytes = sizeof buf;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &bytes) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return fromWide(buf);
}

// A classes key of the test's own under HKCU, removed with everything below it at the end.
struct OwnClassesKey {
  std::wstring parent = L"Software\\VelmoraTest" + std::to_wstring(makeProcesses()->selfPid());
  std::wstring classes = parent + L"\\Classes";
  ~OwnClassesKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str()); }
};

// The contract over the real registry; a write fails once the parent key is volatile,
// below which the system refuses lasting keys.
struct RegistryLinkSchemesTraits {
  OwnClassesKey key;
  std::unique_ptr<LinkSchemes> real = makeRegistryLinkSchemes(key.classes);
  LinkSchemes& schemes() { return *real; }
  bool registeredAs(const LinkScheme& scheme) {
    std::wstring root = key.classes + L"\\" + toWide(scheme.scheme);
    std::string exe = fromWide(scheme.executable.native());
    return readValue(root, nullptr) == "URL:" + scheme.name && readValue(root, L"URL Protocol").empty() &&
           readValue(root + L"\\DefaultIcon", nullptr) == exe + ",0" &&
           readValue(root + L"\\shell\\open\\command", nullptr) == "\"" + exe + "\" \"%1\"";
  }
  void breakStore() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.parent.c_str());
    HKEY volatileKey = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key.parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &volatileKey, nullptr);
    if (volatileKey != nullptr) ::RegCloseKey(volatileKey);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Registry, LinkSchemesContract, RegistryLinkSchemesTraits);

// The user's own classes key, with the values the desktop reads, for a path with blanks
// and non-ASCII letters.
TEST(RegistryLinkScheme, WritesTheFourValuesUnderTheUsersClasses) {
  std::string scheme = "velmora-test-" + std::to_string(makeProcesses()->selfPid());
  std::wstring root = L"Software\\Classes\\" + toWide(scheme);
  struct Cleanup {
    std::wstring root;
    ~Cleanup() { ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()); }
  } cleanup{root};
  LinkScheme s{scheme, "Velmora Compatible profile",
               std::filesystem::path(u8"C:\\Program Files\\Jüri\\velmora.exe")};
  ASSERT_TRUE(makeLinkSchemes()->registerScheme(s));
  EXPECT_EQ(readValue(root, nullptr), "URL:Velmora Compatible profile");
  EXPECT_EQ(readValue(root, L"URL Protocol"), "");
  EXPECT_EQ(readValue(root + L"\\DefaultIcon", nullptr), "C:\\Program Files\\Jüri\\velmora.exe,0");
  EXPECT_EQ(readValue(root + L"\\shell\\open\\command", nullptr),
            "\"C:\\Program Files\\Jüri\\velmora.exe\" \"%1\"");
}

}  // namespace
}  // namespace velmora::platform
