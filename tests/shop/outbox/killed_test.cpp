// A send whose process dies after the entry was marked "submitted": the message may be on its way,
// so the reopened database must refuse the same request id. The test binary runs itself as the
// child that sends, and kills it once the fake IM has the send frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "../chat_support.hpp"
#include "base/json_written.hpp"
#include "shop/outbox/outbox.hpp"
#include "support/temp_dir.hpp"

// The parent copies this environment into the child, so the child runs with the same settings plus
// its three variables.
extern char** environ;

namespace shoptest {
namespace {

constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The child reads these three variables; without the database one, SendChild skips, so a plain run
// of the binary never starts a stray send.
constexpr const char* kChildDb = "STALLHAND_SEND_CHILD_DB";
constexpr const char* kChildGateway = "STALLHAND_SEND_CHILD_GATEWAY";
constexpr const char* kChildIm = "STALLHAND_SEND_CHILD_IM";

// Both processes build the same fields under one request id, so the parent's repeat is the same
// message as the child's stored entry.
json send_payload() {
  return {{"accountId", kLive}, {"sessionId", "50001"}, {"requestId", kRequestId}, {"text", "明天发货"}};
}

// Each call opens a fresh connection to the file, so the parent sees only what the killed child
// had committed before it died.
std::shared_ptr<service::State> file_state(const std::string& path) {
  auto state = std::make_shared<service::State>();
  auto conn = store::open_database(path);
  EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error());
  state->db = std::make_shared<store::Database>(std::move(*conn));
  state->client = shared_client();
  return state;
}

// The child: a live shop with one chat in a database file, then a send that waits for a reply
// the fake IM never gives. Run only by the parent below.
TEST(SendChild, SendsUntilKilled) {
  const char* db = std::getenv(kChildDb);
  if (db == nullptr) GTEST_SKIP() << "runs as the child of SendKilled only";
  auto state = file_state(db);
  // The child's vault keeps its secret store in memory, so the stored credentials exist only for
  // this process.
  auto vault = std::make_shared<store::KeyringVault>(std::make_shared<fakes::MemorySecretStore>());
  ASSERT_TRUE(vault->load_key(true).ok());
  state->vault = vault;
  {
    // The guard's scope ends before the send starts, so the setup does not hold the lock across
    // the action.
    auto guard = state->db->lock();
    ASSERT_TRUE(guard.ok());
    auto& c = guard->conn();
    const json account = {{"id", kLive}, {"accountId", kLive}, {"mode", "live"}, {"imDeviceId", "dev-1"}};
    ASSERT_TRUE(store::put_record(c, store::kind::kAccounts, kLive, kLive, account).ok());
    ASSERT_TRUE(store::save_credentials(c, vault.get(), kLive, jar_of(kOwn)).ok());
    const json chat = {{"id", "50001"},        {"accountId", kLive}, {"source", "im"},  {"cid", "50001@goofish"},
                       {"buyerId", "9001"},    {"sessionType", 1},   {"userType", 0},   {"peerType", 0},
                       {"recipients", json::array({kOwn, "9001"})}};
    ASSERT_TRUE(store::put_record(c, store::kind::kSessions, kLive, "50001", chat).ok());
  }
  service::ExecutorConfig config;
  config.gateway.gateway_url = std::getenv(kChildGateway);
  config.gateway.web_origin = fakes::FakeGateway::kOrigin;
  config.gateway.app_key = fakes::FakeGateway::kAppKey;
  config.im.endpoint = std::getenv(kChildIm);
  config.im.web_origin = fakes::FakeGateway::kOrigin;
  config.im.app_key = "0123456789abcdef0123456789abcdef";
  // A long reply timeout keeps the child blocked in its wait for the reply, so the parent's kill
  // lands before the send can give up.
  config.im.reply_timeout = 20s;
  (void)service::run_service_action_blocking(*state, "send_text", send_payload(), config);
  // Getting here means the send returned on its own before the kill arrived.
  ADD_FAILURE() << "the child should have been killed while it waited for the reply";
}

TEST(SendKilled, AChildKilledAfterTheSubmittedWriteLeavesTheIdRefused) {
  support::TempDir dir;
  const std::string db = dir.file("shop.db");
  fakes::FakeGateway gateway;
  gateway.serve_chat_fixtures();
  fakes::ImServer::Options options;
  options.origin = fakes::FakeGateway::kOrigin;
  fakes::ImServer im(options);
  // The handler answers the send frame with nothing, so the child stays waiting once its frame has
  // arrived.
  im.on_path(std::string(im::kSendPath), [](const json&, int) { return std::vector<fakes::ImOut>{}; });

  // The filter makes the re-run binary run only the child test.
  const std::string filter = "--gtest_filter=SendChild.SendsUntilKilled";
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildDb) + "=" + db);
  env_text.push_back(std::string(kChildGateway) + "=" + gateway.base_url());
  env_text.push_back(std::string(kChildIm) + "=" + im.url());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // On Linux, /proc/self/exe names this same test binary, so the parent spawns a copy of itself.
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);

  // Poll every 5 ms for up to 20 s until the fake IM has the child's send frame.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (im.requests_to(std::string(im::kSendPath)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(im.requests_to(std::string(im::kSendPath)).size(), 1u) << "the child never sent";
  // SIGKILL ends the child with no cleanup, so the entry keeps whatever status it last committed.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFSIGNALED shows that the child died from the signal rather than exiting on its own.
  EXPECT_TRUE(WIFSIGNALED(status));

  auto state = file_state(db);
  {
    auto guard = state->db->lock();
    ASSERT_TRUE(guard.ok());
    // A "submitted" status here shows the entry was committed before the frame left and never
    // changed afterwards.
    auto entry = store::get_record(guard->conn(), store::kind::kOutbox, kLive, kRequestId);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ((*entry)["status"], "submitted");
  }
  // After the restart every window's snapshot says that this send is unsettled.
  const auto written = service::run_local_action(*state, "snapshot", json::object());
  ASSERT_TRUE(written.ok()) << written.error();
  const auto snap = base::settled(*written);
  ASSERT_TRUE(snap.ok()) << snap.error();
  ASSERT_EQ((*snap)["unsettledSends"].size(), 1u);
  const json& unsettled = (*snap)["unsettledSends"][0];
  EXPECT_EQ(unsettled["id"], kRequestId);
  EXPECT_EQ(unsettled["accountId"], kLive);
  EXPECT_EQ(unsettled["sessionId"], "50001");
  EXPECT_EQ(unsettled["text"], "明天发货");
  EXPECT_EQ(unsettled["status"], "submitted");
  const auto again = service::run_service_action_blocking(*state, "send_text", send_payload());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), service::kAlreadyTried);
  EXPECT_EQ(im.requests_to(std::string(im::kSendPath)).size(), 1u);
}

}  // namespace
}  // namespace shoptest
