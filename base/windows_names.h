#pragma once
// The file names Windows reserves for devices. An archive or upload that names one would
// open the device instead of a file, so such names are refused on every platform and an
// archive behaves the same everywhere.

#include <string_view>

namespace velmora {

// Whether one path segment names a device: "CON", "PRN", "AUX", "NUL", "COM1" to "COM9",
// "LPT1" to "LPT9" (and the superscript-digit forms Windows also reserves), compared
// without regard to case with the part before the first "." once trailing dots and
// spaces are trimmed, as Windows itself trims them ("nul.js", "Com1.css", "con .html").
bool isReservedDeviceName(std::string_view segment);

}  // namespace velmora
