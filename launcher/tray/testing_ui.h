#pragma once
// A tray Ui double for tests: records tips, eye requests, balloons and message boxes, and
// answers message boxes from a script.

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
    unsigned flags;
  };
  void answer(int id) {
    std::lock_guard lock(mu_);
    answers_.push_back(id);
  }
  void setTip(const std::string& text) override {
    std::lock_guard lock(mu_);
    tips.push_back(text);
  }
  void setEyes(bool open) override {
    std::lock_guard lock(mu_);
    eyes.push_back(open);
  }
  void balloon(const std::string& title, const std::string& text, unsigned) override {
    std::lock_guard lock(mu_);
    balloons.push_back(title + ": " + text);
  }
  int msgBox(const std::string& text, const std::string& title, unsigned flags) override {
    std::lock_guard lock(mu_);
    boxes.push_back({text, title, flags});
    if (answers_.empty()) return 0;
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void requestQuit() override {
    std::lock_guard lock(mu_);
    quits++;
  }

  std::mutex mu_;
  std::vector<std::string> tips;   // guarded by mu_
  std::vector<bool> eyes;          // guarded by mu_
  std::vector<std::string> balloons;  // guarded by mu_
  std::vector<Box> boxes;          // guarded by mu_
  int quits = 0;                   // guarded by mu_

 private:
  std::deque<int> answers_;  // guarded by mu_
};

}  // namespace velmora::tray
