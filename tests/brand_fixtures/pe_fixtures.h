#pragma once
// Windows programs and icon files for the branding tests, built at test time with
// Debian's mingw-w64 tools, so no binary is ever committed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace velmora::testing {

enum class PeArch { kPe32, kPe32Plus };

enum class PeLayout {
  kResourcesLast,    // stripped, no relocations: the resource section ends the image
  kResourcesInside,  // stripped, relocations after the resource section
  kUnstripped,       // debug sections and a COFF symbol table after everything
};

inline constexpr uint16_t kLangEnglish = 1033;
inline constexpr uint16_t kLangEstonian = 1061;
inline constexpr uint16_t kOtherIconGroup = 7;

// True when the cross compiler for arch and windres are installed.
bool haveMingw(PeArch arch);

// An .ico file with one 32-bit image per size, every pixel of the given colour.
std::string makeIco(const std::vector<int>& sizes, uint32_t argb);

// A small program with icon groups 1, 32512 and kOtherIconGroup in English and Estonian
// and a version resource in each language (the Estonian one with an English string table
// too). Written to dir/name; throws when a tool fails.
std::filesystem::path buildExe(const std::filesystem::path& dir, const std::string& name, PeArch arch,
                               PeLayout layout = PeLayout::kResourcesInside);

// Signs exe in place with a throwaway self-signed certificate made in dir.
void signExe(const std::filesystem::path& dir, const std::filesystem::path& exe);

}  // namespace velmora::testing
