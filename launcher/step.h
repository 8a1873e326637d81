#pragma once
// A timed start step: logged start and end with its duration, and a warning once per
// period while it runs longer than expected. The step itself is never cancelled.

#include <chrono>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace velmora::launcher {

Status step(const std::string& name, std::chrono::nanoseconds stepTimeout,
            const std::function<Status()>& action, Clock& clock = systemClock());

}  // namespace velmora::launcher
