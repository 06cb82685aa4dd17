// The forum list with a stored forum token against the fake maker's backend, beside the same GET
// sent through the same HTTP client, in the same run.
//   Forum_List      community::run_action("community_list"): the keyring and old-row checks, the
//                   query built from the payload, the request and the answer's parse
//   Client_SameGet  net::Client::perform of the same URL with the same bearer, body parsed
#include <benchmark/benchmark.h>

#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/community/community.hpp"
#include "net/http.hpp"
#include "support/state.hpp"

namespace {

using base::json;

struct ForumFixture {
  ForumFixture()
      : keyring(std::make_shared<fakes::MemorySecretStore>()),
        state(support::make_state({.keyring = keyring})),
        client(net::Client::create({}).value()),
        backend(maker::Backend::create(client, fake.config()).value()) {
    token = fake.issue_token("forum-1");
    keyring->put(std::string(community::kTokenItem), token);
    for (int i = 0; i < 20; ++i) {
      (void)community::run_action(community::Community{state.get(), &backend}, std::nullopt, "community_create",
                                  json{{"id", "p" + std::to_string(i)}, {"title", "镜头推荐"}, {"body", "求推荐一款"},
                                       {"category", "help"}, {"authorName", "阿栗"}});
    }
  }
  fakes::FakeMaker fake;
  std::shared_ptr<fakes::MemorySecretStore> keyring;
  std::shared_ptr<service::State> state;
  std::shared_ptr<net::Client> client;
  maker::Backend backend;
  std::string token;
};

const json kPayload{{"category", "help"}, {"q", "镜头"}};

void Forum_List(benchmark::State& st) {
  ForumFixture f;
  community::Community c{f.state.get(), &f.backend};
  for (auto _ : st) {
    auto r = community::run_action(c, std::nullopt, "community_list", kPayload);
    if (!r.ok()) {
      st.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void Client_SameGet(benchmark::State& st) {
  ForumFixture f;
  net::Request request;
  request.url = f.fake.base_url() + community::list_path(kPayload);
  request.headers.emplace_back("Authorization", "Bearer " + f.token);
  for (auto _ : st) {
    net::Response r = f.client->perform(request);
    auto body = base::parse(r.body);
    benchmark::DoNotOptimize(body);
  }
}

BENCHMARK(Forum_List)->UseRealTime();
BENCHMARK(Client_SameGet)->UseRealTime();

}  // namespace
