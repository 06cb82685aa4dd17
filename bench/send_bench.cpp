// Sending against the loopback fakes, each beside the bare work in the same run:
// - `send_text` (outbox, draft, jar, channel, final transaction) beside the bare IM exchange
//   (connect, register, one send frame and its reply, close) plus five single-row commits on the
//   raw SQLite C API, as many as the sender makes;
// - `upload_image` of a 5 MiB picture (Base64 decoding and the sniff included) beside a raw
//   libcurl multipart POST of the same bytes.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "live_shop.hpp"

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "core/state.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/http_server.hpp"
#include "fakes/im_server.hpp"
#include "fakes/secret_store.hpp"
#include "market/im/channel.hpp"
#include "market/im/send.hpp"
#include "net/http.hpp"
#include "shop/executor/executor.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace {

using base::json;

// Pairs each service action with its bare equivalent under Google Benchmark, each benchmark
// building its own World over the loopback fakes. World stores one chat session, points uploads at
// a local HTTP fake and answers every IM send frame with a numbered reply. The service benchmarks
// go through run_service_action_blocking. The bare ones call the `im::` functions, raw SQLite or
// libcurl directly against the same fakes.
constexpr const char* kShop = bench::kLiveShop;
constexpr const char* kOwn = bench::kLiveOwn;
constexpr const char* kChat = "50001";
// Base for reply timestamps: the nth send is answered with createAt kStart + n, so the third is
// 1'700'000'000'003.
constexpr std::int64_t kStart = 1'700'000'000'000;
// The upload fake returns this body for every request, whatever path or bytes it receives.
constexpr const char* kUploaded = R"({"object":{"url":"//img.alicdn.com/imgextra/chat.png"}})";

// `sent` counts the send frames the IM fake has answered, across every iteration of the benchmark
// that owns this World.
struct World : bench::LiveShop {
  fakes::HttpServer upload{[](const fakes::RecordedRequest&) { return fakes::Reply::json(kUploaded); }};
  int sent = 0;

  World() {
    config.upload.upload_url = upload.base_url();
    // Each send frame gets exactly one reply with status 200 and the ids m-1, m-2 and so on, in
    // arrival order.
    im.on_path(std::string(im::kSendPath), [this](const json& frame, int) {
      const int n = ++sent;
      return std::vector{fakes::ImServer::reply(
          frame, 200, json{{"messageId", "m-" + std::to_string(n)}, {"createAt", kStart + n}})};
    });
    // The session is stored under the same account and id the payloads name; the constructor
    // aborts if that fails, so no benchmark runs without it.
    auto db = state->db->lock().value();
    if (!store::put_record(db.conn(), store::kind::kSessions, kShop, kChat, chat()).ok()) std::abort();
  }

  // The stored record and the bare path's request are built from this one object, so both sides
  // address the same cid and recipients.
  static json chat() {
    return {{"id", kChat},         {"accountId", kShop}, {"source", "im"},  {"cid", std::string(kChat) + "@goofish"},
            {"buyerId", "9001"},   {"sessionType", 1},   {"userType", 0},   {"peerType", 0},
            {"recipients", json::array({kOwn, "9001"})}, {"recentMessageIds", json::array()}};
  }
};

const char* const kText = "您好，相机明天上午顺丰发出，请注意查收。";

void BM_SendText(benchmark::State& st) {
  World w;
  for (auto _ : st) {
    // A fresh requestId on each iteration, so no two sends share one.
    json payload = {{"accountId", kShop}, {"sessionId", kChat}, {"requestId", base::uuid_v4()}, {"text", kText}};
    auto r = service::run_service_action_blocking(*w.state, "send_text", payload, w.config);
    if (!r.ok()) return st.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_SendText)->Unit(benchmark::kMicrosecond);

// The bare work: the IM exchange through `im::`, then five autocommitted single-row inserts.
void BM_SendTextBare(benchmark::State& st) {
  World w;
  sqlite3* raw = nullptr;
  // An in-memory database, so the bare commits carry no disk writes.
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) return st.SkipWithError("sqlite");
  sqlite3_exec(raw, "CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Prepared once; each insert rebinds and resets it rather than preparing again.
  sqlite3_prepare_v2(raw, "INSERT OR REPLACE INTO t VALUES(?1,?2)", -1, &insert, nullptr);
  const json chat = World::chat();
  for (auto _ : st) {
    const std::string id = base::uuid_v4();
    auto request = im::build_text_send_request(kShop, chat, kText, "-" + id);
    if (!request.ok()) return st.SkipWithError(request.error().c_str());
    // Connect, register and close all fall inside the timed loop, one channel per send.
    auto channel = im::connect(*w.state->client, w.jar, "dev-1", w.config.im, w.config.gateway);
    if (!channel.ok()) return st.SkipWithError(channel.error().c_str());
    const std::string mid = im::new_mid();
    auto sent = im::send_frame(*channel, im::request_frame(im::kSendPath, *request, mid));
    auto reply = im::await_reply(*channel, mid);
    im::close(*channel);
    if (!sent.ok() || !reply.ok()) return st.SkipWithError("send");
    // Outside any transaction each step commits on its own, giving five commits. Keys id+"0" to
    // id+"4" are new every iteration, so OR REPLACE never replaces a row.
    for (int i = 0; i < 5; ++i) {
      const std::string key = id + std::to_string(i);
      // TRANSIENT makes SQLite copy the key; kText is a literal that outlives the statement, so
      // STATIC is enough for it.
      sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, kText, -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) return st.SkipWithError("insert");
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_close(raw);
}
BENCHMARK(BM_SendTextBare)->Unit(benchmark::kMicrosecond);

// A 5 MiB "PNG": the signature, then filler.
std::string picture_bytes() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // 5u << 20 is 5,242,880 bytes: the 8-byte signature kept, the rest filled with 'x'.
  bytes.resize(5u << 20, 'x');
  return bytes;
}

void BM_UploadImage(benchmark::State& st) {
  World w;
  // Encoded once outside the loop, so only the action's decoding and sniffing are timed.
  const json payload = {{"accountId", kShop},
                        {"sessionId", kChat},
                        {"base64", base::base64_encode(picture_bytes())},
                        {"width", 4000},
                        {"height", 3000}};
  for (auto _ : st) {
    auto r = service::run_service_action_blocking(*w.state, "upload_image", payload, w.config);
    if (!r.ok()) return st.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_UploadImage)->Unit(benchmark::kMillisecond);

// Reporting all size * n bytes as taken keeps libcurl from failing the transfer on the reply.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

void BM_UploadImageRawCurl(benchmark::State& st) {
  World w;
  const std::string bytes = picture_bytes();
  const std::string url = w.upload.base_url() + "/api/upload.api?floderId=0&appkey=fleamkt&_input_charset=utf-8";
  for (auto _ : st) {
    // Each iteration builds and frees its own handle and mime, so their setup is timed every
    // round.
    CURL* h = curl_easy_init();
    curl_mime* mime = curl_mime_init(h);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_data(part, bytes.data(), bytes.size());
    curl_mime_filename(part, "chat.png");
    curl_mime_type(part, "image/png");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    // No "Expect: 100-continue" wait, as the project's client sends none.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    // The mime is freed only after perform, since the handle reads the part's data during the
    // transfer.
    curl_mime_free(mime);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) return st.SkipWithError("curl");
  }
}
BENCHMARK(BM_UploadImageRawCurl)->Unit(benchmark::kMillisecond);

}  // namespace
