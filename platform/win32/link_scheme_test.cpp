#include "platform/link_scheme.h"

// clang-format off
#include "platform/win32/win_api.h"
// clang-format on

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/win32/win_error.h"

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

TEST(RegistryLinkScheme, WritesTheFourValuesAndAgainTheSame) {
  std::string scheme = "velmora-test-" + std::to_string(makeProcesses()->selfPid());
  std::wstring root = L"Software\\Classes\\" + toWide(scheme);
  struct Cleanup {
    std::wstring root;
    ~Cleanup() { ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()); }
  } cleanup{root};
  LinkScheme s{scheme, "Velmora Compatible profile",
               std::filesystem::path(u8"C:\\Program Files\\Jüri\\velmora.exe")};
  auto schemes = makeLinkSchemes();
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(schemes->registerScheme(s));
    EXPECT_EQ(readValue(root, nullptr), "URL:Velmora Compatible profile");
    EXPECT_EQ(readValue(root, L"URL Protocol"), "");
    EXPECT_EQ(readValue(root + L"\\DefaultIcon", nullptr), "C:\\Program Files\\Jüri\\velmora.exe,0");
    EXPECT_EQ(readValue(root + L"\\shell\\open\\command", nullptr),
              "\"C:\\Program Files\\Jüri\\velmora.exe\" \"%1\"");
  }
}

}  // namespace
}  // namespace velmora::platform
