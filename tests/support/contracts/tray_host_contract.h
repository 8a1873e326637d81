#pragma once
// What every implementation of platform::TrayHost promises the tray, as one typed test
// suite. An implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     std::unique_ptr<TrayHost> make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, TrayHostContract, Traits);

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/tray.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {

// A real one-pixel icon file (32-bit image and mask), so a system loader takes it too.
inline std::string onePixelIcon() {
  const unsigned char bytes[] = {
      0,  0, 1,   0,   1, 0,                                                // icon directory, one image
      1,  1, 0,   0,   1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0,  0,              // 1x1, 32 bits, 48 bytes at 22
      40, 0, 0,   0,   1, 0, 0,  0, 2,  0, 0, 0, 1,  0, 32, 0, 0, 0, 0, 0,  // bitmap header, height 2
      0,  0, 0,   0,   0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0,  // (image and mask)
      0,  0, 255, 255,                                                      // one red pixel
      0,  0, 0,   0,                                                        // mask row
  };
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

template <class Traits>
class TrayHostContract : public ::testing::Test {
 protected:
  using Message = std::tuple<uint32_t, uintptr_t, intptr_t>;

  // The window, its procedure recording every message and the thread it ran on, and
  // quitting on kWmDestroy.
  void createWindow() {
    ASSERT_TRUE(host_->createWindow("ContractTray", "contract", nullptr,
                                    [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
                                      received_.emplace_back(message, wParam, lParam);
                                      threads_.push_back(std::this_thread::get_id());
                                      if (onMessage_) onMessage_(message);
                                      if (message == kWmDestroy) host_->postQuitMessage();
                                    }));
  }

  Traits traits_;
  std::unique_ptr<TrayHost> host_ = traits_.make();
  std::vector<Message> received_;
  std::vector<std::thread::id> threads_;
  std::function<void(uint32_t)> onMessage_;
};

TYPED_TEST_SUITE_P(TrayHostContract);

TYPED_TEST_P(TrayHostContract, MessagesFromAnyThreadReachTheProcedureInOrderOnTheLoopThread) {
  this->createWindow();
  std::thread poster([&] {
    for (uintptr_t i = 1; i <= 3; i++) this->host_->postMessage(kTrayCallbackMessage, i, kWmLButtonUp);
    this->host_->postMessage(kWmDestroy);
  });
  this->host_->runMessageLoop();
  poster.join();
  using M = typename TestFixture::Message;
  EXPECT_EQ(this->received_, (std::vector<M>{{kTrayCallbackMessage, 1, kWmLButtonUp},
                                             {kTrayCallbackMessage, 2, kWmLButtonUp},
                                             {kTrayCallbackMessage, 3, kWmLButtonUp},
                                             {kWmDestroy, 0, 0}}));
  for (std::thread::id id : this->threads_) EXPECT_EQ(id, std::this_thread::get_id());
}

TYPED_TEST_P(TrayHostContract, MessagesPostedBeforeTheQuitAreStillDispatched) {
  this->createWindow();
  this->onMessage_ = [this](uint32_t message) {
    if (message != kTrayQuitMessage) return;
    this->host_->postMessage(kTrayCallbackMessage, 7, kWmRButtonUp);
    this->host_->postMessage(kWmDestroy);
  };
  this->host_->postMessage(kTrayQuitMessage);
  this->host_->runMessageLoop();
  using M = typename TestFixture::Message;
  EXPECT_EQ(this->received_,
            (std::vector<M>{
                {kTrayQuitMessage, 0, 0}, {kTrayCallbackMessage, 7, kWmRButtonUp}, {kWmDestroy, 0, 0}}));
}

TYPED_TEST_P(TrayHostContract, IconIsChangedOnlyBetweenItsAddAndItsDelete) {
  this->createWindow();
  NotifyIconData data;
  data.uFlags = kNifMessage | kNifTip;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.szTip[0] = u'V';
  EXPECT_FALSE(this->host_->notifyIcon(NotifyOp::kModify, data)) << "no icon added yet";
  EXPECT_TRUE(this->host_->notifyIcon(NotifyOp::kAdd, data));
  data.szTip[0] = u'W';
  EXPECT_TRUE(this->host_->notifyIcon(NotifyOp::kModify, data));
  EXPECT_TRUE(this->host_->notifyIcon(NotifyOp::kDelete, data));
  EXPECT_FALSE(this->host_->notifyIcon(NotifyOp::kModify, data)) << "the icon was removed";
}

TYPED_TEST_P(TrayHostContract, OnlyIconFilesLoad) {
  testing::TempDir dir;
  EXPECT_NE(this->host_->loadIcon(testing::writeText(dir.path(), "real.ico", onePixelIcon())), nullptr);
  EXPECT_EQ(this->host_->loadIcon(testing::writeText(dir.path(), "text.ico", "not an icon at all")), nullptr);
  EXPECT_EQ(this->host_->loadIcon(testing::writeText(dir.path(), "empty.ico", "")), nullptr);
  EXPECT_EQ(this->host_->loadIcon(dir.path() / "missing.ico"), nullptr);
}

REGISTER_TYPED_TEST_SUITE_P(TrayHostContract, MessagesFromAnyThreadReachTheProcedureInOrderOnTheLoopThread,
                            MessagesPostedBeforeTheQuitAreStillDispatched,
                            IconIsChangedOnlyBetweenItsAddAndItsDelete, OnlyIconFilesLoad);

}  // namespace velmora::platform
