#pragma once
// What every implementation of platform::TrayHost promises the tray, as one typed test
// suite. An implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     std::unique_ptr<TrayHost> make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, TrayHostContract, Traits);

#include <gtest/gtest.h>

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

// Messages of the application's own range (WM_APP to 0xBFFF): a real window also gets the
// system's messages, which the contract leaves aside.
inline constexpr uint32_t kContractKick = 0x8008;  // the procedure posts more, then quits
inline constexpr uint32_t kContractQuit = 0x8009;  // the procedure quits the loop
inline bool applicationMessage(uint32_t message) { return message >= 0x8000 && message < 0xC000; }

template <class Traits>
class TrayHostContract : public ::testing::Test {
 protected:
  using Message = std::tuple<uint32_t, uintptr_t, intptr_t>;

  // The window, with a procedure that records the application's messages and the thread
  // each ran on.
  void createWindow() {
    ASSERT_TRUE(host_->createWindow("ContractTray", "contract", nullptr,
                                    [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
                                      if (!applicationMessage(message)) return;
                                      received_.emplace_back(message, wParam, lParam);
                                      threads_.push_back(std::this_thread::get_id());
                                      if (message == kContractKick) {
                                        host_->postMessage(kTrayCallbackMessage, 7, kWmRButtonUp);
                                        host_->postQuitMessage();
                                      }
                                      if (message == kContractQuit) host_->postQuitMessage();
                                    }));
  }

  Traits traits_;
  std::unique_ptr<TrayHost> host_ = traits_.make();
  std::vector<Message> received_;
  std::vector<std::thread::id> threads_;
};

TYPED_TEST_SUITE_P(TrayHostContract);

TYPED_TEST_P(TrayHostContract, MessagesFromAnyThreadReachTheProcedureInOrderOnTheLoopThread) {
  this->createWindow();
  std::thread poster([&] {
    for (uintptr_t i = 1; i <= 3; i++) this->host_->postMessage(kTrayCallbackMessage, i, kWmLButtonUp);
    this->host_->postMessage(kContractQuit);
  });
  this->host_->runMessageLoop();
  poster.join();
  using M = typename TestFixture::Message;
  EXPECT_EQ(this->received_, (std::vector<M>{{kTrayCallbackMessage, 1, kWmLButtonUp},
                                             {kTrayCallbackMessage, 2, kWmLButtonUp},
                                             {kTrayCallbackMessage, 3, kWmLButtonUp},
                                             {kContractQuit, 0, 0}}));
  for (std::thread::id id : this->threads_) EXPECT_EQ(id, std::this_thread::get_id());
}

TYPED_TEST_P(TrayHostContract, MessagesPostedBeforeTheQuitAreStillDispatched) {
  this->createWindow();
  this->host_->postMessage(kContractKick);
  this->host_->runMessageLoop();
  using M = typename TestFixture::Message;
  EXPECT_EQ(this->received_,
            (std::vector<M>{{kContractKick, 0, 0}, {kTrayCallbackMessage, 7, kWmRButtonUp}}));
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
