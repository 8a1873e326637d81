/*
 * Registers a link scheme for the current user by writing registry keys below a given classes key.
 * The scheme's root key comes first, and without it nothing else is tried; after that each write
 * is attempted and the first error is kept for the result. The classes key is a parameter, so the
 * same code can write to another place than the user's real one.
 */
#include "platform/link_scheme.h"

#include <optional>

#include "platform/win32/registry_link_schemes.h"
#include "platform/win32/win_api.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

// Owns one open key and closes it at the end. Call create once per object and before set: a second
// create would overwrite key_ without closing the first key.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Creates or opens path under HKEY_CURRENT_USER with full access.
  Status create(const std::wstring& path) {
    LSTATUS r = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (r != ERROR_SUCCESS) {
      // Reset so that the destructor has nothing to close after a failure.
      key_ = nullptr;
      return fail(winError("create HKCU\\" + fromWide(path), static_cast<unsigned long>(r)));
    }
    return {};
  }

  // A REG_SZ value; name empty: the default value.
  Status set(const std::wstring& name, const std::wstring& data) {
    // The size is in bytes and includes the closing null: "ab" gives (2 + 1) * 2 = 6.
    auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    LSTATUS r = ::RegSetValueExW(key_, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (r != ERROR_SUCCESS) {
      return fail(winError("set " + (name.empty() ? std::string("(default)") : fromWide(name)),
                           static_cast<unsigned long>(r)));
    }
    return {};
  }

 private:
  HKEY key_ = nullptr;
};

// Per-user keys under Software\Classes; writing the same values again changes nothing a
// reader can see.
class RegistryLinkSchemes final : public LinkSchemes {
 public:
  explicit RegistryLinkSchemes(std::wstring classesKey) : classesKey_(std::move(classesKey)) {}

  Status registerScheme(const LinkScheme& scheme) override {
    std::wstring root = classesKey_ + L"\\" + toWide(scheme.scheme);
    std::wstring exe = scheme.executable.native();
    RegistryKey key;
    if (auto ok = key.create(root); !ok) return ok;
    std::optional<Error> first;
    // Remembers only the first failure; later ones are dropped.
    auto keep = [&first](Status s) {
      if (!s && !first) first = s.error();
    };
    keep(key.set(L"", L"URL:" + toWide(scheme.name)));
    // The value is empty on purpose: its presence is what marks the key as a URL scheme.
    keep(key.set(L"URL Protocol", L""));
    // The other keys are written even when one fails; the first failure is reported.
    for (const auto& [sub, data] : {std::pair<std::wstring, std::wstring>{L"\\DefaultIcon", exe + L",0"},
                                    {L"\\shell\\open\\command", L"\"" + exe + L"\" \"%1\""}}) {
      RegistryKey k;
      // RegCreateKeyExW also creates the missing keys on the way, here shell and open. For an exe
      // of C:\a b\v.exe the command becomes "C:\a b\v.exe" "%1"; the quotes keep a path with
      // blanks, and the link put in for %1, one argument each.
      Status created = k.create(root + sub);
      keep(created);
      // Without an open key there is nothing to write to, and the create error has been kept
      // already.
      if (created) keep(k.set(L"", data));
    }
    if (first) return fail(*first);
    return {};
  }

 private:
  const std::wstring classesKey_;
};

}  // namespace

std::unique_ptr<LinkSchemes> makeRegistryLinkSchemes(std::wstring classesKey) {
  return std::make_unique<RegistryLinkSchemes>(std::move(classesKey));
}

// This is the per-user classes key, so the folders argument is not needed.
std::unique_ptr<LinkSchemes> makeLinkSchemes(const UserFolders&) {
  return makeRegistryLinkSchemes(L"Software\\Classes");
}

}  // namespace velmora::platform
