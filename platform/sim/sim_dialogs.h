#pragma once
// Test double for message boxes: records every box and answers from a script.

#include <deque>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/dialogs.h"

namespace velmora::platform {

class SimDialogs final : public Dialogs {
 public:
  struct Shown {
    std::string text;
    std::string title;
    unsigned flags;
  };
  // Answers given in order; when the script is empty the answer is 0 (not shown).
  void scriptAnswers(std::vector<int> answers);
  int messageBox(const std::string& text, const std::string& title, unsigned flags) override;
  std::vector<Shown> shown() const;

 private:
  mutable Mutex mu_;
  std::deque<int> answers_ GUARDED_BY(mu_);
  std::vector<Shown> shown_ GUARDED_BY(mu_);
};

}  // namespace velmora::platform
