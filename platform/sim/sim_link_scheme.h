#pragma once
// Test double for link-scheme registration: records what was registered and fails on demand.

#include <optional>
#include <vector>

#include "base/mutex.h"
#include "platform/link_scheme.h"

namespace velmora::platform {

class SimLinkSchemes final : public LinkSchemes {
 public:
  // Every later registration fails with this error (as a locked registry would).
  void failWith(Error error);
  Status registerScheme(const LinkScheme& scheme) override;
  std::vector<LinkScheme> registered() const;

 private:
  mutable Mutex mu_;
  std::optional<Error> failure_ GUARDED_BY(mu_);
  std::vector<LinkScheme> registered_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
