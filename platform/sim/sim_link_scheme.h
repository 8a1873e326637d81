#pragma once
// Test double for link-scheme registration: records what was registered and fails on demand.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/link_scheme.h"

namespace velmora::platform {

class SimLinkSchemes final : public LinkSchemes {
 public:
  // Every later registration fails with this error (as a locked registry would).
  void failWith(Error error);
  Status registerScheme(const LinkScheme& scheme) override;
  std::vector<LinkScheme> registered() const;

 private:
  mutable std::mutex mu_;
  std::optional<Error> failure_;        // guarded by mu_
  std::vector<LinkScheme> registered_;  // guarded by mu_
};

}  // namespace velmora::platform
