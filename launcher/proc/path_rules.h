#pragma once
// Path comparisons in the Windows form the browser's processes report, kept pure so that
// every platform tests them. Case folds only where the file system folds it.

#include <string>
#include <string_view>

#include "platform/system.h"

namespace velmora::proc {

// Equal after "/" → "\", a leading "\\?\" dropped, trailing "\" removed and, when
// foldCase, lower case.
bool samePath(std::string_view a, std::string_view b, bool foldCase = platform::kWindowsPaths);

// Whether folder (normalised the same way, trailing "\" removed) occurs anywhere in the
// command line; false for an empty folder.
bool cmdlineHasDir(std::string_view cmdline, std::string_view folder,
                   bool foldCase = platform::kWindowsPaths);

}  // namespace velmora::proc
