#pragma once
// A tray double for tests: records tips, eye states, message boxes and quit requests.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/tray/ui.h"

namespace velmora::testing {

class RecordingUi final : public tray::Ui {
 public:
  void setTip(const std::string& text) override {
    std::lock_guard lock(mu_);
    tips_.push_back(text);
  }
  void setEyes(bool open) override {
    std::lock_guard lock(mu_);
    eyes_.push_back(open);
  }
  void balloon(const std::string&, const std::string& text, unsigned) override {
    std::lock_guard lock(mu_);
    balloons_.push_back(text);
  }
  int msgBox(const std::string& text, const std::string&, unsigned) override {
    std::lock_guard lock(mu_);
    boxes_.push_back(text);
    return 0;
  }
  void requestQuit() override { ++quits_; }

  std::string lastTip() const {
    std::lock_guard lock(mu_);
    return tips_.empty() ? "" : tips_.back();
  }
  std::vector<std::string> tips() const {
    std::lock_guard lock(mu_);
    return tips_;
  }
  std::vector<bool> eyes() const {
    std::lock_guard lock(mu_);
    return eyes_;
  }
  std::vector<std::string> boxes() const {
    std::lock_guard lock(mu_);
    return boxes_;
  }
  int quits() const { return quits_; }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> tips_;
  std::vector<bool> eyes_;
  std::vector<std::string> balloons_;
  std::vector<std::string> boxes_;
  std::atomic<int> quits_{0};
};

}  // namespace velmora::testing
