// Two instances of the program on one data folder: each has its own connection and its own
// operation lock, so only the database can keep one request id from reaching two sends.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "../chat_support.hpp"
#include "shop/outbox/outbox.hpp"
#include "support/temp_dir.hpp"

namespace shoptest {
namespace {

constexpr const char* kChat = "50001";
constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kSendPath(im::kSendPath);

class TwoInstances : public ChatTest {
 protected:
  TwoInstances() : path(dir.file("assistant.sqlite3")) {
    state->db = open_file();
    add_shop();
    add_chat(kChat, {{"recipients", json::array({std::string(kOwn) + "@goofish", "9001@goofish"})}});
    other = std::make_shared<service::State>();
    other->db = open_file();
    other->vault = state->vault;  // the same system keyring
    other->client = state->client;
    im.on_path(kSendPath, [this](const json& frame, int) {
      const int n = ++confirmed;
      return std::vector<fakes::ImOut>{fakes::ImServer::reply(
          frame, 200, json{{"messageId", "m-" + std::to_string(n)}, {"createAt", kNow + n}})};
    });
  }

  std::shared_ptr<store::Database> open_file() {
    auto conn = store::open_database(path);
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error());
    return std::make_shared<store::Database>(std::move(*conn));
  }

  support::TempDir dir;
  std::string path;
  std::shared_ptr<service::State> other;
  std::atomic<int> confirmed{0};
};

TEST_F(TwoInstances, OneRequestIdIsSentOnceWhileBothWaitedForTheWriteLock) {
  // A third writer holds the write lock while both instances start the same send, so that each
  // reaches its outbox step while the other's entry is not yet written (reads go on meanwhile).
  auto holder = store::open_database(path);
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE((*holder)->exec("BEGIN IMMEDIATE").ok());

  const json payload = {{"accountId", kLive}, {"sessionId", kChat}, {"requestId", kRequestId}, {"text", "明天发货"}};
  auto send_from = [&](std::shared_ptr<service::State> s) {
    return std::async(std::launch::async, [this, s, payload] {
      return service::run_service_action_blocking(*s, "send_text", payload, config);
    });
  };
  auto first = send_from(state);
  auto second = send_from(other);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE((*holder)->exec("COMMIT").ok());
  const auto a = first.get();
  const auto b = second.get();

  EXPECT_EQ(im.requests_to(kSendPath).size(), 1u) << "one request id reached the IM in two send frames";
  // The later one finds the earlier one's entry: refused while it is unsettled, or answered with
  // the stored message once it was confirmed.
  ASSERT_TRUE(a.ok() || b.ok()) << text_of(a) << " / " << text_of(b);
  for (const auto* r : {&a, &b}) {
    if (!r->ok()) {
      EXPECT_EQ(r->error(), service::kAlreadyTried);
    }
  }
  if (a.ok() && b.ok()) {
    EXPECT_EQ(*a, *b);
  }
  const auto stored = find(store::kind::kOutbox, kLive, kRequestId);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["status"], "sent");
}

}  // namespace
}  // namespace shoptest
