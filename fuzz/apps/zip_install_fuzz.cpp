// Uploaded zip sites: any archive either installs inside its own app folder or fails and
// leaves nothing behind. Limits are small to keep each run fast.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "launcher/apps/apps.h"

using namespace velmora;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once per process; the random name keeps fuzzers running side by side out of each other's
  // folder.
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("apps-zip-fuzz-" + crypto::randomHex(8));
    fs::create_directories(p);
    return p;
  }();
  const fs::path dir = root / "apps";
  const fs::path upload = root / "upload.zip";
  {
    // The block closes the stream, so the archive is written out before Add is given its path.
    std::ofstream out(upload, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  apps::Apps store(dir, {}, apps::MimeTable(), systemClock(),
                   apps::AppLimits{200, apps::InstallLimits{1 << 20, 64}});
  auto app = store.Add("Fuzz", "site.zip", upload, "", "", "");
  size_t folders = 0;
  // Anything besides apps.json counts, so a half-unpacked or temporary folder left by a failed Add
  // trips the check below just as a second app folder would.
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != "apps.json") folders++;
  }
  if (folders != (app ? 1u : 0u)) __builtin_trap();
  if (app) {
    const fs::path files = fs::weakly_canonical(dir / app->ID / "files");
    for (const auto& e : fs::recursive_directory_iterator(files)) {
      if (e.is_symlink()) __builtin_trap();
      auto rel = e.path().lexically_relative(files);
      if (rel.empty() || *rel.begin() == "..") __builtin_trap();
    }
    if (!store.Delete(app->ID)) __builtin_trap();
  }
  std::error_code ec;
  // The next input must start from an empty store. The static initializer does not run again, so
  // the root is made anew here.
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  return 0;
}
