#pragma once
// One device of the radar and one alert, as the registry keeps them and the page sees them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::radar {

struct RadarDev {
  std::string Addr;  // six upper-case hex bytes with colons; the registry key
  bool Random = false;
  std::string Name;
  std::string Label;  // the user's, at most 60 bytes
  bool Known = false;
  std::string Type;
  std::string Maker;
  bool Tracker = false;
  std::string Kind;
  std::string Via;  // "le", "classic" or "both"
  double RSSI = 0;  // smoothed, dBm, one decimal; 0 = none
  std::optional<int> Tx;
  double Dist = -1;  // metres, one decimal; -1 = no estimate
  bool Linked = false;
  int64_t LinkedSince = 0;
  std::optional<int> Cal;  // the user's signal at 1 m
  std::string Band;        // list output only
  int Bars = 0;            // list output only
  std::string Dup;         // list output only: the classic twin's address
  uint32_t Cod = 0;
  std::vector<std::string> Services;
  int64_t First = 0;  // Unix ms
  int64_t Last = 0;   // Unix ms
  int64_t Count = 0;

  // Live values, never stored.
  int64_t follow = 0;             // Unix ms the current uninterrupted presence began; 0 none
  std::set<std::string> alerted;  // alert kinds raised this run
  std::vector<double> samples;    // the last signal samples
};

struct RadarAlert {
  int64_t ID = 0;
  int64_t At = 0;    // Unix ms
  std::string Kind;  // "near" or "follow"
  std::string Addr;
  std::string Text;
};

}  // namespace velmora::radar
