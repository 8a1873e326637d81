#pragma once
// Test double for the folder chooser. Answers come from a script given by the test, or,
// for end-to-end runs of the real launcher, from a file the test writes before each pick:
// its first line is the chosen folder, "error: <text>" fails with that text, and an empty
// or missing file is a cancel.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/folder_picker.h"

namespace velmora::platform {

class SimFolderPicker final : public FolderPicker {
 public:
  struct Shown {
    std::string title;
    std::string start;
  };
  SimFolderPicker() = default;
  explicit SimFolderPicker(std::filesystem::path answerFile) : answerFile_(std::move(answerFile)) {}

  // Scripted answers, used in order before the answer file; an empty script cancels.
  void scriptAnswers(std::vector<Result<std::string>> answers);
  // While held, a dialog stays open until release(); lets a test open two at once.
  void hold();
  void release();
  // Blocks until a dialog is open (held), or the timeout passes.
  bool waitOpen(std::chrono::milliseconds timeout);
  std::vector<Shown> shown() const;

 protected:
  Result<std::string> show(const std::string& title, const std::string& start) override;

 private:
  Result<std::string> answerFromFile() const;

  const std::optional<std::filesystem::path> answerFile_;
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Result<std::string>> answers_ GUARDED_BY(mu_);
  std::vector<Shown> shown_ GUARDED_BY(mu_);
  bool held_ GUARDED_BY(mu_) = false;
  bool open_ GUARDED_BY(mu_) = false;
};

}  // namespace velmora::platform
