#pragma once
// A named start step with logged start, end and still-running warnings; the launcher core
// supplies it. The action runs on the calling thread and its error is returned.

#include <chrono>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace velmora::proc {

using StepFn = std::function<Status(std::string_view name, std::chrono::seconds timeout,
                                    const std::function<Status()>& action)>;

}  // namespace velmora::proc
