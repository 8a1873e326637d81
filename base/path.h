#pragma once
// Paths to and from text. Every std::string here is UTF-8, but the standard library on
// Windows reads a std::string as the local code page byte by byte ("Jüri" breaks), so each
// conversion between text and a path goes through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8Path(std::string_view utf8);

}  // namespace velmora
