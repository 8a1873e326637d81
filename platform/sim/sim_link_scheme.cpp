/*
 * Keeps registered link schemes in call order. Once an error is set, each later registration
 * returns it and records nothing.
 */
#include "platform/sim/sim_link_scheme.h"

namespace velmora::platform {

void SimLinkSchemes::failWith(Error error) {
  MutexLock lock(mu_);
  failure_ = std::move(error);
}

Status SimLinkSchemes::registerScheme(const LinkScheme& scheme) {
  MutexLock lock(mu_);
  if (failure_) return fail(*failure_);
  registered_.push_back(scheme);
  return {};
}

std::vector<LinkScheme> SimLinkSchemes::registered() const {
  MutexLock lock(mu_);
  return registered_;
}

}  // namespace velmora::platform
