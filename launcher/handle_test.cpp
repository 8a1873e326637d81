/*
 * Drives handle with literal modes and checks which callbacks ran and which message boxes
 * appeared. Each test builds its own Fixture, whose callbacks record into it instead of starting a
 * browser or an update. Answers to message boxes are queued before the call, because handle does
 * not return until the box is answered.
 */
#include "launcher/handle.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "tests/support/recording_ui.h"

namespace velmora::launcher {
namespace {

struct Opened {
  std::string profile, address;
  bool operator==(const Opened&) const = default;
};

// The callbacks capture this, so a Fixture must stay where it was built: a copy would still record
// into the first one.
struct Fixture {
  std::vector<Opened> opened;
  int updates = 0;
  tray::RecordingUi ui;
  RequestActions actions{[this](std::string_view p, const std::string& a) {
                           // The profile arrives as a view, so it is copied to outlive the call.
                           opened.push_back({std::string(p), a});
                         },
                         [this] { updates++; }};
};

TEST(Handle, ProfileModesDropRejectedAddressButStillOpen) {
  Fixture f;
  handle(f.actions, f.ui, {"turvaline", "https://example.org/"});
  handle(f.actions, f.ui, {"uhilduv", "javascript:alert(1)"});
  handle(f.actions, f.ui, {"turvaline", ""});
  EXPECT_EQ(f.opened,
            (std::vector<Opened>{{"turvaline", "https://example.org/"}, {"uhilduv", ""}, {"turvaline", ""}}));
  // Even the rejected javascript: address raises no box in a profile mode; the error box belongs
  // to the link mode.
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST(Handle, LinkAsksAndOpensOnlyOnYes) {
  Fixture f;
  f.ui.answer(platform::kIdNo);
  handle(f.actions, f.ui, {"uhilduv-url", "velmora-uhilduv:https://example.org/"});
  EXPECT_TRUE(f.opened.empty());
  f.ui.answer(platform::kIdYes);
  handle(f.actions, f.ui, {"uhilduv-url", "velmora-uhilduv:https://example.org/"});
  // The "velmora-uhilduv:" prefix is gone by the time the address reaches the callback.
  EXPECT_EQ(f.opened, (std::vector<Opened>{{"uhilduv", "https://example.org/"}}));
  ASSERT_EQ(f.ui.boxes().size(), 2u);
  EXPECT_EQ(f.ui.boxes()[0].title, "Velmora");
  EXPECT_EQ(f.ui.boxes()[0].flags, platform::kMbYesNo | platform::kMbIconQuestion);
  EXPECT_TRUE(f.ui.boxes()[0].text.ends_with("real IP address.\n\nhttps://example.org/"));
}

TEST(Handle, BadLinkShowsErrorAndOpensNothing) {
  Fixture f;
  handle(f.actions, f.ui, {"uhilduv-url", "velmora-uhilduv:file:///etc/passwd"});
  EXPECT_TRUE(f.opened.empty());
  ASSERT_EQ(f.ui.boxes().size(), 1u);
  EXPECT_EQ(
      f.ui.boxes()[0].text,
      "This address cannot be opened in the Compatible profile: only http and https addresses are allowed");
  EXPECT_EQ(f.ui.boxes()[0].flags, platform::kMbIconError);
}

TEST(Handle, UpdateAndUnknownModes) {
  Fixture f;
  handle(f.actions, f.ui, {"uuenda", "ignored"});
  handle(f.actions, f.ui, {"something", "x"});
  // One update for two requests: the unknown mode adds none.
  EXPECT_EQ(f.updates, 1);
  EXPECT_TRUE(f.opened.empty());
}

}  // namespace
}  // namespace velmora::launcher
