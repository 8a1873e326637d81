#pragma once
// What a device is, who made it, and how far away it is: the classifier over advertising
// data, class of device and name, the signal smoother and the distance model. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/radar/adv.h"
#include "launcher/radar/device.h"

namespace velmora::radar {

// One row of the service table: any field may be empty.
struct svcRow {
  std::string_view type, maker, kind;
};

// Sets Type, Maker, Kind and Tracker from the advertisement (null for classic devices),
// the class of device and the name. Never clears a field. An iBeacon's measured power is
// written into ad.
void classify(RadarDev& d, advData* ad);
void applySvc(RadarDev& d, const svcRow& row);
void nameHints(RadarDev& d);
// Device type of a GAP appearance or a class of device; "" for none.
std::string_view appearanceType(uint16_t appearance);
std::string_view codType(uint32_t cod);

// Signal at 1 m: the calibration, the iBeacon's measured power, Tx - 41, else by type.
int measuredFor(const RadarDev& d, const advData* ad);
// Metres from reference power r and smoothed signal rssi with path-loss exponent n; -1
// without a signal, else one decimal within 0.1 .. 60.
double estDist(int r, double rssi, double n);
inline constexpr double kPathLoss = 2.2;
// Adds a sample to the 7-sample window and moves RSSI 30 % towards the window's median.
void pushRSSI(RadarDev& d, double rssi);
double medianF(std::vector<double> values);

}  // namespace velmora::radar
