#pragma once
// The binding of the mesh to one page identity ("x" and 20 hexadecimal digits), kept in
// "qv-owner.json" (owner-only) so another extension or profile on the same PC cannot act as
// this page. Thread-safe; loaded once, on first use.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace velmora::nearby {

inline constexpr std::string_view kOwnerFile = "qv-owner.json";

// The stored id, when the file holds one of the accepted form; empty otherwise.
std::string parseOwnerFile(std::string_view text);

class QvOwner {
 public:
  // path empty: nothing is read or stored.
  explicit QvOwner(std::filesystem::path path) : path_(std::move(path)) {}
  // Whether a request carrying this X-QV-Me value may act; binds on first use.
  bool allow(std::string_view id);
  std::string bound();

 private:
  void loadLocked() REQUIRES(mu_);
  void storeLocked() REQUIRES(mu_);

  const std::filesystem::path path_;
  Mutex mu_;
  bool loaded_ GUARDED_BY(mu_) = false;
  std::string id_ GUARDED_BY(mu_);
};

}  // namespace velmora::nearby
