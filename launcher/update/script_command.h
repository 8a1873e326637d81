#pragma once
// How the browser update script is run on each platform: "Uuenda.ps1" through Windows
// PowerShell, "Uuenda.sh" through /bin/sh, both beside the launcher and with the same
// switches. A pure function, so both forms are tested everywhere.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

struct ScriptCommand {
  std::filesystem::path script;
  std::string program;
  std::vector<std::string> args;
};

// windows picks the PowerShell form; systemRoot is %SystemRoot% there.
ScriptCommand scriptCommand(const std::filesystem::path& installDir, const std::vector<std::string>& switches,
                            bool windows, std::string_view systemRoot);

}  // namespace velmora::update
