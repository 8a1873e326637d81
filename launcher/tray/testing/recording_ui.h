#pragma once
// A tray Ui double for tests: records tips, eye requests, balloons, message boxes and quit
// requests, and answers message boxes from a script (0, "not shown", when it runs out).
// Thread-safe.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/tray/ui.h"

namespace velmora::tray {

class RecordingUi final : public Ui {
 public:
  struct Box {
    std::string text, title;
    unsigned flags = 0;
  };

  void answer(int id) {
    std::lock_guard lock(mu_);
    answers_.push_back(id);
  }

  void setTip(const std::string& text) override {
    std::lock_guard lock(mu_);
    tips_.push_back(text);
  }
  void setEyes(bool open) override {
    std::lock_guard lock(mu_);
    eyes_.push_back(open);
  }
  void balloon(const std::string& title, const std::string& text, unsigned) override {
    std::lock_guard lock(mu_);
    balloons_.push_back(title + ": " + text);
  }
  int msgBox(const std::string& text, const std::string& title, unsigned flags) override {
    std::lock_guard lock(mu_);
    boxes_.push_back({text, title, flags});
    if (answers_.empty()) return 0;
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void requestQuit() override {
    std::lock_guard lock(mu_);
    quits_++;
  }

  std::string lastTip() const {
    std::lock_guard lock(mu_);
    return tips_.empty() ? "" : tips_.back();
  }
  std::vector<std::string> tips() const {
    std::lock_guard lock(mu_);
    return tips_;
  }
  // "title: text" of each balloon.
  std::vector<std::string> balloons() const {
    std::lock_guard lock(mu_);
    return balloons_;
  }
  std::vector<bool> eyes() const {
    std::lock_guard lock(mu_);
    return eyes_;
  }
  std::vector<Box> boxes() const {
    std::lock_guard lock(mu_);
    return boxes_;
  }
  int quits() const {
    std::lock_guard lock(mu_);
    return quits_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<int> answers_;           // guarded by mu_
  std::vector<std::string> tips_;     // guarded by mu_
  std::vector<bool> eyes_;            // guarded by mu_
  std::vector<std::string> balloons_;  // guarded by mu_
  std::vector<Box> boxes_;            // guarded by mu_
  int quits_ = 0;                     // guarded by mu_
};

}  // namespace velmora::tray
