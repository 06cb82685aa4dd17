// The login status record: its two JSON forms and the changes the monitor refuses.
#include <gtest/gtest.h>

#include "market/login/status.hpp"

namespace {

TEST(LoginStatus, TheAnswerSortsItsKeysAndTheEventKeepsTheDeclaredOrder) {
  login::LoginStatus s = login::default_status();
  EXPECT_EQ(login::serialize_login_status(s).dump(),
            R"({"accountId":null,"attempt":"","message":"扫码后自动识别并保存账号","phase":"idle","revision":0})");
  EXPECT_EQ(login::login_status_event(s).dump(),
            R"({"attempt":"","phase":"idle","message":"扫码后自动识别并保存账号","accountId":null,"revision":0})");
  s.accountId = "live-1";
  s.revision = 18446744073709551615u;
  EXPECT_EQ(login::login_status_event(s).dump(),
            R"({"attempt":"","phase":"idle","message":"扫码后自动识别并保存账号","accountId":"live-1","revision":18446744073709551615})");
}

TEST(LoginStatus, UpdatesOfAnotherAttemptAFinalPhaseOrNoChangeAreRefused) {
  std::vector<login::LoginStatus> told;
  login::Monitor monitor([&](const login::LoginStatus& s) { told.push_back(s); });
  std::string a = login::start_detection(monitor).value();
  EXPECT_TRUE(told.empty());  // the caller's answer carries the start
  EXPECT_TRUE(login::is_waiting(monitor, a));
  EXPECT_FALSE(login::update_status(monitor, a, "waiting", "正在等待扫码登录，每秒自动检测…"));
  EXPECT_FALSE(login::update_status(monitor, "other", "error", "x"));
  EXPECT_TRUE(login::update_status(monitor, a, "waiting", "m"));
  EXPECT_TRUE(login::update_status(monitor, a, "waiting", "m", "live-1"));  // the account alone is a change
  EXPECT_TRUE(login::update_status(monitor, a, "complete", "done", "live-1"));
  for (const char* phase : {"waiting", "error", "complete"}) {
    EXPECT_FALSE(login::update_status(monitor, a, phase, "later"));
  }
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told.back().revision, 4u);
  EXPECT_EQ(login::snapshot(monitor)->revision, 4u);

  std::string b = login::start_detection(monitor).value();
  EXPECT_NE(a, b);
  login::LoginStatus now = login::snapshot(monitor).value();
  EXPECT_EQ(now.phase, "waiting");
  EXPECT_FALSE(now.accountId);
  EXPECT_EQ(now.revision, 5u);
}

// The seller's cancel and the window's close end only a detection still waiting for the seller:
// one the watcher has moved on to saving or checking goes on, and an ended one stays as it ended.
TEST(LoginStatus, OnlyAWaitingAttemptIsCancelled) {
  constexpr const char* kClosed = "登录窗口已关闭，自动检测已停止";
  std::vector<login::LoginStatus> told;
  login::Monitor monitor([&](const login::LoginStatus& s) { told.push_back(s); });
  for (const char* phase : {"waiting", "saving", "verifying", "complete", "error", "timeout"}) {
    SCOPED_TRACE(phase);
    std::string a = login::start_detection(monitor).value();
    if (std::string_view(phase) != "waiting") {
      ASSERT_TRUE(login::update_status(monitor, a, phase, "m"));
    }
    const login::LoginStatus before = login::snapshot(monitor).value();
    told.clear();
    EXPECT_FALSE(login::cancel_waiting(monitor, kClosed, "another attempt"));
    const bool waiting = before.phase == "waiting";
    EXPECT_EQ(login::cancel_waiting(monitor, kClosed, a), waiting);
    login::LoginStatus now = login::snapshot(monitor).value();
    if (waiting) {
      EXPECT_EQ(now.phase, "cancelled");
      EXPECT_EQ(now.message, kClosed);
      EXPECT_EQ(now.revision, before.revision + 1);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0], now);
    } else {
      EXPECT_EQ(now, before);
      EXPECT_TRUE(told.empty());
    }
  }
  // Without an attempt named, the current one.
  ASSERT_TRUE(login::start_detection(monitor).ok());
  EXPECT_TRUE(login::cancel_waiting(monitor, kClosed));
  EXPECT_EQ(login::snapshot(monitor)->phase, "cancelled");
}

}  // namespace
