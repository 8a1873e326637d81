/*
 * Stores what a tray does to its Ui in call order under one mutex and hands the test copies of the
 * lists. Answers must be queued before the code under test opens its box, since msgBox takes the
 * front one without waiting.
 */
#pragma once
// A tray Ui double for tests: records tips, eye requests, balloons, message boxes and quit
// requests, and answers message boxes from a script (0, "not shown", when it runs out).
// Thread-safe.

#include <deque>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "launcher/tray/ui.h"

namespace velmora::tray {

class RecordingUi final : public Ui {
 public:
  struct Box {
    std::string text, title;
    unsigned flags = 0;
  };

  // First in, first out, one per msgBox call, whatever the text of the box.
  void answer(int id) {
    MutexLock lock(mu_);
    answers_.push_back(id);
  }

  void setTip(const std::string& text) override {
    MutexLock lock(mu_);
    tips_.push_back(text);
  }
  void setEyes(bool open) override {
    MutexLock lock(mu_);
    eyes_.push_back(open);
  }
  void balloon(const std::string& title, const std::string& text, unsigned) override {
    MutexLock lock(mu_);
    balloons_.push_back(title + ": " + text);
  }
  int msgBox(const std::string& text, const std::string& title, unsigned flags) override {
    MutexLock lock(mu_);
    // Recorded before the script is consulted, so a box that gets 0 still shows up in boxes().
    boxes_.push_back({text, title, flags});
    if (answers_.empty()) return 0;
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void requestQuit() override {
    MutexLock lock(mu_);
    quits_++;
  }

  // Also empty before the first setTip; tips() tells that apart from a tip set to empty text.
  std::string lastTip() const {
    MutexLock lock(mu_);
    return tips_.empty() ? "" : tips_.back();
  }
  std::vector<std::string> tips() const {
    MutexLock lock(mu_);
    return tips_;
  }
  // "title: text" of each balloon.
  std::vector<std::string> balloons() const {
    MutexLock lock(mu_);
    return balloons_;
  }
  std::vector<bool> eyes() const {
    MutexLock lock(mu_);
    return eyes_;
  }
  std::vector<Box> boxes() const {
    MutexLock lock(mu_);
    return boxes_;
  }
  int quits() const {
    MutexLock lock(mu_);
    return quits_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable Mutex mu_;
  std::deque<int> answers_ GUARDED_BY(mu_);
  std::vector<std::string> tips_ GUARDED_BY(mu_);
  std::vector<bool> eyes_ GUARDED_BY(mu_);
  std::vector<std::string> balloons_ GUARDED_BY(mu_);
  std::vector<Box> boxes_ GUARDED_BY(mu_);
  int quits_ GUARDED_BY(mu_) = 0;
};

}  // namespace velmora::tray
