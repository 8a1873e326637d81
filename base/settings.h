#pragma once
// settings.json beside the executable: configuration that is not behaviour, above all every
// outside endpoint, so tests and the demo can point them at loopback fakes. The file is
// optional; a missing key takes its default and unknown keys are ignored.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Settings {
  std::string statusAddr = "127.0.0.1:25345";
  std::string appsAddr = "127.0.0.1:25346";
  std::string socksAddr = "127.0.0.1:25344";
  std::vector<std::string> ipEchoURLs = {"https://api.ipify.org", "https://icanhazip.com",
                                         "https://ifconfig.me/ip"};
  std::string updateHost = "uuendus.velmora.ee";  // host[:port], reached over HTTPS
  std::string mirrorHost = "peegel.velmora.ee";
  std::string caFile;  // extra CA bundle for HTTPS; empty: the system's
  std::string starlinkDish = "192.168.100.1";
  std::vector<uint16_t> starlinkPorts = {9201, 9200};
  std::vector<std::string> reachability = {"1.1.1.1:443", "9.9.9.9:443", "8.8.8.8:53"};
  std::string bluetooth = "auto";  // "auto", "off" or "sim:<folder>"
  std::string btSimAddress;        // empty: derived from the data folder
  std::string btSimName;           // empty: the host name
  std::string folderPicker;        // empty: the system's dialog; "sim:<file>": answers from that file
  std::string webAddress = "https://velmora.ee";
  std::string legalCopyright =
      "\xC2\xA9 2026 Velmora. Based on LibreWolf and Mozilla Firefox, licensed under MPL 2.0.";
  std::string trademarkNotice =
      "Velmora p\xC3\xB5hineb LibreWolfil ja Mozilla Firefoxil (MPL 2.0). LibreWolf ja Firefox on "
      "nende omanike kaubam\xC3\xA4rgid.";
};

// Reads the file; a missing file gives the defaults silently, a broken one the defaults
// and a log line. Members of the wrong type keep their defaults.
Settings loadSettings(const std::filesystem::path& file);
// The same for the file's bytes; source names the file in the log line.
Settings parseSettings(std::string_view text, std::string_view source);

}  // namespace velmora
