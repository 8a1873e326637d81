#include "launcher/update/script_command.h"

#include "base/path.h"

namespace velmora::update {

ScriptCommand scriptCommand(const std::filesystem::path& installDir, const std::vector<std::string>& switches,
                            bool windows, std::string_view systemRoot) {
  ScriptCommand c;
  if (windows) {
    c.script = installDir / "Uuenda.ps1";
    c.program = std::string(systemRoot) + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    c.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", pathToUtf8(c.script)};
  } else {
    c.script = installDir / "Uuenda.sh";
    c.program = "/bin/sh";
    c.args = {pathToUtf8(c.script)};
  }
  c.args.insert(c.args.end(), switches.begin(), switches.end());
  return c;
}

}  // namespace velmora::update
