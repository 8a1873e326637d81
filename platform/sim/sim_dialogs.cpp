/*
 * Records each message box, then takes the oldest scripted answer off a queue. The mutex covers
 * both steps, so boxes shown from several threads get answers in the order they are recorded.
 */
#include "platform/sim/sim_dialogs.h"

namespace velmora::platform {

void SimDialogs::scriptAnswers(std::vector<int> answers) {
  MutexLock lock(mu_);
  answers_.assign(answers.begin(), answers.end());
}

int SimDialogs::messageBox(const std::string& text, const std::string& title, unsigned flags) {
  MutexLock lock(mu_);
  shown_.push_back({text, title, flags});
  if (answers_.empty()) return 0;
  int a = answers_.front();
  answers_.pop_front();
  return a;
}

std::vector<SimDialogs::Shown> SimDialogs::shown() const {
  MutexLock lock(mu_);
  return shown_;
}

}  // namespace velmora::platform
