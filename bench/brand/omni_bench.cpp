// patchOmni on a browser-sized archive (40 MB, ~5,000 entries, a handful of candidates)
// against cp of the same file. Run by hand: build/bench/brand_omni_bench [folder].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/path.h"
#include "launcher/brand/omni.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 5000 entries of 9600 bytes make 48 MB of content before compression.
constexpr int kEntries = 5000;
constexpr size_t kEntryBytes = 9600;
// An odd count gives median() a true middle: index 3 of 7.
constexpr int kRuns = 7;

std::string archiveBytes() {
  // The fixed seed gives the same contents on every run, so figures from different runs compare.
  std::mt19937 random(42);
  std::vector<velmora::testing::ZipEntryToWrite> entries;
  for (int i = 0; i < kEntries; i++) {
    std::string content(kEntryBytes, '\0');
    // Half noise (stays about its size when deflated), half text-like.
    for (size_t k = 0; k < content.size(); k++) {
      content[k] = static_cast<char>(k < kEntryBytes / 2 ? random() : 'a' + random() % 4);
    }
    entries.push_back(
        {"chrome/browser/content/browser/part" + std::to_string(i) + ".js", content, i % 3 != 0});
  }
  // main() counts these last four as kEntries + 4, so adding or removing one means changing that
  // sum too.
  entries.push_back({"localization/en-US/branding/brand.ftl", "-brand-short-name = LibreWolf\n"});
  entries.push_back({"localization/en-US/browser/aboutDialog.ftl", "about-librewolf = LibreWolf\n"});
  entries.push_back({"chrome/en-US/locale/branding/brand.properties", "brandShortName=LibreWolf\n"});
  entries.push_back({"chrome/browser/content/branding/icon64.png", std::string(4000, 'p'), false});
  return velmora::testing::makeZip(entries);
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double timed(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  velmora::testing::TempDir temp;
  // A folder given by the caller must already exist, and the three archives stay in it afterwards.
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : temp.path();
  const fs::path pristine = dir / "pristine.ja";
  const fs::path work = dir / "omni.ja";
  const fs::path copy = dir / "copy.ja";
  // The temporary stream closes at the end of this statement, so file_size below sees the whole
  // archive.
  std::ofstream(pristine, std::ios::binary) << archiveBytes();
  std::printf("archive: %.1f MB, %d entries\n", static_cast<double>(fs::file_size(pristine)) / 1e6,
              kEntries + 4);

  const velmora::Settings settings;
  std::vector<double> patch, cp;
  for (int run = 0; run < kRuns; run++) {
    // Each run patches a fresh copy, since the last run may have changed the file. The copying
    // stays outside the timing.
    fs::copy_file(pristine, work, fs::copy_options::overwrite_existing);
    patch.push_back(timed([&] {
      // A failed patch ends the program, as its time would otherwise count as a result.
      if (!velmora::brand::patchOmni(work, std::nullopt, settings)) std::abort();
    }));
    // Makes cp create its target every time instead of overwriting one. On the first run there is
    // nothing to remove, which is no error.
    fs::remove(copy);
    const std::string command =
        "cp '" + velmora::pathToUtf8(pristine) + "' '" + velmora::pathToUtf8(copy) + "'";
    // The time includes the shell that std::system starts as well as cp itself.
    cp.push_back(timed([&] {
      if (std::system(command.c_str()) != 0) std::abort();
    }));
  }
  const double p = median(patch), c = median(cp);
  std::printf("patchOmni: %.1f ms  cp: %.1f ms  ratio: %.2fx (median of %d)\n", p, c, p / c, kRuns);
}
