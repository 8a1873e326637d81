/*
 * Answers folder picks from a script first, then from the answer file, and otherwise cancels. A
 * pick marks itself open and waits on the condition variable while held, so a test can meet it in
 * waitOpen before calling release.
 */
#include "platform/sim/sim_folder_picker.h"

#include "base/file.h"
#include "base/strings.h"

namespace velmora::platform {

void SimFolderPicker::scriptAnswers(std::vector<Result<std::string>> answers) {
  MutexLock lock(mu_);
  answers_.assign(answers.begin(), answers.end());
}

void SimFolderPicker::hold() {
  MutexLock lock(mu_);
  held_ = true;
}

void SimFolderPicker::release() {
  MutexLock lock(mu_);
  held_ = false;
  cv_.notify_all();
}

bool SimFolderPicker::waitOpen(std::chrono::milliseconds timeout) {
  MutexLock lock(mu_);
  return cv_.wait_for(lock, timeout, [this]() REQUIRES(mu_) { return open_; });
}

std::vector<SimFolderPicker::Shown> SimFolderPicker::shown() const {
  MutexLock lock(mu_);
  return shown_;
}

Result<std::string> SimFolderPicker::show(const std::string& title, const std::string& start) {
  MutexLock lock(mu_);
  shown_.push_back({title, start});
  open_ = true;
  cv_.notify_all();
  // Waiting gives up the mutex, which lets waitOpen, release and a second show get in. Without a
  // hold it returns at once, still locked, so waitOpen does not see that dialog open.
  cv_.wait(lock, [this]() REQUIRES(mu_) { return !held_; });
  open_ = false;
  if (!answers_.empty()) {
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  if (answerFile_) return answerFromFile();
  return fail(kPickCancelled);
}

Result<std::string> SimFolderPicker::answerFromFile() const {
  auto text = readFile(*answerFile_, 64 * 1024);
  if (!text) return fail(kPickCancelled);
  std::string_view line = *text;
  // With no newline, find gives npos and substr keeps the whole text.
  line = line.substr(0, line.find('\n'));
  line = trimSpace(line);
  if (line.empty()) return fail(kPickCancelled);
  if (line.starts_with("error:")) return fail(std::string(trimSpace(line.substr(6))));
  return std::string(line);
}

}  // namespace velmora::platform
