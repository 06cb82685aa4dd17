/*
 * Sets up one live shop against loopback fakes for benchmarks. The shop gets an in-memory store, a
 * keyring vault over a memory secret store, an HTTP client, and executor settings that point at
 * the fake gateway and the fake IM server. The constructor then serves the gateway's chat fixtures
 * and writes the account record and the cookie jar as saved credentials. Members are built in
 * declaration order, so `gateway` and `im` exist before the constructor body reads their URLs. Any
 * failed step aborts the process.
 */
#pragma once
// One live shop with its stored jar beside the loopback fakes of the marketplace gateway (with its
// chat fixtures) and the web IM, for the benchmarks of the live desk actions.
#include <cstdlib>
#include <memory>

#include "base/json.hpp"
#include "core/state.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/im_server.hpp"
#include "fakes/secret_store.hpp"
#include "net/http.hpp"
#include "shop/executor/executor.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace bench {

// Used both as the account's id and as its record key; `kLiveOwn` is the same number without the
// "live-" prefix.
inline constexpr const char* kLiveShop = "live-2200123";
inline constexpr const char* kLiveOwn = "2200123";

struct LiveShop {
  fakes::FakeGateway gateway;
  // The IM fake gets the gateway's origin, the same origin the IM config is given below.
  fakes::ImServer im{[] {
    fakes::ImServer::Options o;
    o.origin = fakes::FakeGateway::kOrigin;
    return o;
  }()};
  std::shared_ptr<service::State> state = std::make_shared<service::State>();
  service::ExecutorConfig config;
  // The cookies saved as this shop's credentials; `unb` carries the shop's own number.
  mtop::CookieJar jar = {{"_m_h5_tk", "tok_1"}, {"cookie2", "c2"}, {"unb", kLiveOwn}};

  LiveShop() {
    state->db = std::make_shared<store::Database>(store::open_database(":memory:").value());
    auto vault = std::make_shared<store::KeyringVault>(std::make_shared<fakes::MemorySecretStore>());
    if (!vault->load_key(true).ok()) std::abort();
    state->vault = vault;
    state->client = net::Client::create(net::set_desktop_user_agent({})).value();
    config.gateway.gateway_url = gateway.base_url();
    config.gateway.web_origin = fakes::FakeGateway::kOrigin;
    config.gateway.app_key = fakes::FakeGateway::kAppKey;
    config.im.endpoint = im.url();
    config.im.web_origin = fakes::FakeGateway::kOrigin;
    gateway.serve_chat_fixtures();
    // This guard stays held to the end of the constructor, so both writes below happen under one
    // lock.
    auto db = state->db->lock().value();
    const base::json account = {{"id", kLiveShop},    {"accountId", kLiveShop}, {"mode", "live"},
                                {"name", "相机店"}, {"imDeviceId", "dev-1"}};
    if (!store::put_record(db.conn(), store::kind::kAccounts, kLiveShop, kLiveShop, account).ok()) std::abort();
    if (!store::save_credentials(db.conn(), state->vault.get(), kLiveShop, jar).ok()) std::abort();
  }
};

}  // namespace bench
