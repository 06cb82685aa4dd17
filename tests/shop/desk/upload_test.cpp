// The chat image upload through the executor, against a loopback upload service that reads the
// multipart form.
#include "shop/desk/upload.hpp"

#include <gtest/gtest.h>

#include "../chat_support.hpp"
#include "base/codec.hpp"
#include "fakes/http_server.hpp"

namespace shoptest {
namespace {

using fakes::FakeGateway;

// The eight-byte PNG signature. The length is passed explicitly so the std::string constructor
// takes exactly those bytes.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

// Returns `head` grown to exactly `size` bytes by filling with 0x01. For example, padded(kPng, 11)
// is the 8 signature bytes plus three 0x01 bytes. A `size` below the head's length would cut the
// head instead.
std::string padded(std::string head, std::size_t size) {
  head.resize(size, '\x01');
  return head;
}

// One part of a multipart/form-data body: its header lines and its bytes.
struct FormPart {
  std::string head;
  std::string data;
};

// Splits the recorded body at the boundary named in Content-Type. It returns no parts when the
// request is not multipart/form-data or has no boundary. Trace with boundary b and body
// `--b\r\nH\r\n\r\nD\r\n--b--`: the head is "H" and the data is "D". The walk then stops at the
// closing `--b--`.
std::vector<FormPart> form_parts(const fakes::RecordedRequest& request) {
  std::vector<FormPart> parts;
  const std::string type = request.header("Content-Type").value_or("");
  // The boundary is everything after "boundary=", whose nine characters are skipped at `at + 9`.
  const auto at = type.find("boundary=");
  if (!type.starts_with("multipart/form-data") || at == std::string::npos) return parts;
  const std::string delimiter = "--" + type.substr(at + 9);
  const std::string& body = request.body;
  std::size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    // A delimiter followed directly by "--" is the closing one, so the walk ends there.
    if (body.compare(pos, 2, "--") == 0) break;
    const std::size_t head_end = body.find("\r\n\r\n", pos);
    const std::size_t next = body.find("\r\n" + delimiter, head_end);
    // A body cut short ends the walk, keeping the parts already found.
    if (head_end == std::string::npos || next == std::string::npos) break;
    // The head starts after the CRLF that ends the delimiter line, at pos + 2. The data runs from
    // after the blank line to the CRLF that precedes the next delimiter.
    parts.push_back({body.substr(pos + 2, head_end - pos - 2), body.substr(head_end + 4, next - head_end - 4)});
    // Skips that CRLF so that `pos` sits on the next delimiter, which the loop then steps over.
    pos = next + 2;
  }
  return parts;
}

// Points the shop's upload settings at the loopback server and adds one shop with chat "101". The
// default handler answers every upload with a protocol-relative address. Tests that need another
// answer replace the handler or queue replies.
class UploadTest : public ChatTest {
 protected:
  UploadTest() {
    config.upload.upload_url = upload.base_url();
    config.upload.app_key = "k123456";
    add_shop();
    // Chat 101 has recipients, so it can take a picture. The ordering test adds chat 102 without
    // any recipients to reach the refusal for a chat that cannot receive.
    add_chat("101", {{"recipients", {"2200123@goofish", "9001@goofish"}}});
    upload.set_handler([](const fakes::RecordedRequest&) {
      return fakes::Reply::json(R"({"object":{"url":"//img.alicdn.com/imgextra/chat.png"}})");
    });
  }

  // Builds the upload_image payload. Width and height are json so that cases can pass fractions,
  // negatives, text or nothing.
  static json payload(const std::string& bytes, json width = 100, json height = 200) {
    return {{"sessionId", "101"}, {"base64", base::base64_encode(bytes)}, {"width", width}, {"height", height}};
  }

  // The loopback upload service, which records every request it receives.
  fakes::HttpServer upload;
};

// Along with the answer's shape, checks the exact request and its form. A Set-Cookie on the reply
// updates only the stored token.
TEST_F(UploadTest, UploadsTheFormWithTheShopsCookiesAndAnswersTheCleanUrl) {
  upload.set_handler([](const fakes::RecordedRequest&) {
    fakes::Reply r = fakes::Reply::json(R"({"object":{"url":"//img.alicdn.com/imgextra/chat.png"}})");
    // The refreshed token lands in the shop's jar, which the later stored_token check reads.
    r.headers.emplace_back("Set-Cookie", "_m_h5_tk=fresh_1; Path=/");
    return r;
  });
  // A JPEG start marker padded to 300 bytes. It must come out as chat.jpeg with image/jpeg.
  const std::string jpeg = padded("\xff\xd8\xff\xe0", 300);
  // Taken before the upload so the sessions can be compared unchanged afterwards.
  const json before = all(store::kind::kSessions);
  auto r = sync("upload_image", payload(jpeg));
  ASSERT_TRUE(r.ok()) << r.error();
  // The protocol-relative address gains "https:". Type is 0, and width and height are echoed from
  // the payload.
  EXPECT_EQ(r->dump(), R"({"height":200,"type":0,"url":"https://img.alicdn.com/imgextra/chat.png","width":100})");

  ASSERT_EQ(upload.request_count(), 1u);
  const fakes::RecordedRequest sent = upload.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/api/upload.api?floderId=0&appkey=k123456&_input_charset=utf-8");
  // The Cookie header carries the jar as it stood before this reply's Set-Cookie was applied.
  EXPECT_EQ(sent.header("Cookie"), "_m_h5_tk=tok_1; cookie2=c2; unb=2200123");
  EXPECT_EQ(sent.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(sent.header("Origin"), FakeGateway::kOrigin);
  EXPECT_EQ(sent.header("Referer"), std::string(FakeGateway::kOrigin) + "/");
  const auto parts = form_parts(sent);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_NE(parts[0].head.find(R"(Content-Disposition: form-data; name="file"; filename="chat.jpeg")"),
            std::string::npos)
      << parts[0].head;
  EXPECT_NE(parts[0].head.find("Content-Type: image/jpeg"), std::string::npos) << parts[0].head;
  EXPECT_EQ(parts[0].data, jpeg);

  // Only the jar changed: no record, no audit row.
  EXPECT_EQ(stored_token(kLive), "fresh_1");
  // Wrapped in json so the comparison is between the same type as `before`.
  EXPECT_EQ(json(all(store::kind::kSessions)), before);
  EXPECT_TRUE(all(store::kind::kMessages).empty());
  EXPECT_TRUE(audit().empty());
}

// The form's filename and Content-Type follow the detected subtype, and the bytes go out
// unchanged. Each case checks the newest recorded request.
TEST_F(UploadTest, EachImageKindIsNamedAfterItsSubtype) {
  const struct {
    std::string bytes, filename, type;
  } cases[] = {
      {padded(kPng, 12), "chat.png", "image/png"},
      {padded("GIF89a", 40), "chat.gif", "image/gif"},
      {padded(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 40), "chat.webp", "image/webp"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sync("upload_image", payload(c.bytes)).ok()) << c.filename;
    const auto parts = form_parts(upload.requests().back());
    ASSERT_EQ(parts.size(), 1u) << c.filename;
    EXPECT_NE(parts[0].head.find("filename=\"" + c.filename + "\""), std::string::npos) << parts[0].head;
    EXPECT_NE(parts[0].head.find("Content-Type: " + c.type), std::string::npos) << parts[0].head;
    EXPECT_EQ(parts[0].data, c.bytes) << c.filename;
  }
}

// Every check before the upload, in its order: the first failure is the answer, and a payload
// that fails never reaches the service.
TEST_F(UploadTest, ChecksComeInOrderBeforeAnyTraffic) {
  add_chat("102");  // no recipients yet: no message could be sent there
  const std::string png = padded(kPng, 64);
  // The size refusal, shared by the 11-byte case, the case just over 10 MiB, and the one-byte
  // image in the null-client test.
  const std::string size_error = "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片";
  // Each case breaks exactly one rule, placed after every check it passes. Because of that, the
  // expected text shows which check runs first. For example, a "!!" image with an unknown session
  // still gets the session's text, and chat 102 with width 0 gets the cannot-receive text before
  // decoding or sizing.
  const struct {
    std::string name;
    json payload;
    std::string expect;  // empty: uploaded
  } cases[] = {
      {"no session", {{"base64", "!!"}}, "sessionId 不能为空且不能超过 160 字节"},
      {"session id too long", {{"sessionId", std::string(161, '1')}, {"base64", "!!"}},
       "sessionId 不能为空且不能超过 160 字节"},
      {"unknown session", {{"sessionId", "404"}, {"base64", "!!"}}, "记录不存在"},
      {"session that cannot receive, before the image is decoded",
       {{"sessionId", "102"}, {"base64", "!!"}, {"width", 0}},
       "请先更新会话后再发送"},
      {"no image", {{"sessionId", "101"}}, "base64 不能为空且不能超过 15000000 字节"},
      {"image text over the limit, refused without decoding",
       {{"sessionId", "101"}, {"base64", std::string(15'000'001, '!')}},
       "base64 不能为空且不能超过 15000000 字节"},
      {"not Base64", {{"sessionId", "101"}, {"base64", "iVBORw0KGgo!"}}, "图片数据无效"},
      {"a data URL", {{"sessionId", "101"}, {"base64", "data:image/png;base64," + base::base64_encode(png)}},
       "图片数据无效"},
      {"11 bytes", payload(padded(kPng, 11)), size_error},
      {"over 10 MiB", payload(padded(kPng, 10 * 1024 * 1024 + 1)), size_error},
      {"RIFF that is not WebP", payload(padded(std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 40)), "图片格式不支持"},
      {"width 0", payload(png, 0), "图片尺寸无效"},
      {"width 20001", payload(png, 20001), "图片尺寸无效"},
      {"width 100.5", payload(png, 100.5), "图片尺寸无效"},
      {"width negative", payload(png, -100), "图片尺寸无效"},
      {"width as text", payload(png, "100"), "图片尺寸无效"},
      {"height missing", {{"sessionId", "101"}, {"base64", base::base64_encode(png)}, {"width", 5}}, "图片尺寸无效"},
      {"height 20001", payload(png, 100, 20001), "图片尺寸无效"},
      {"20000 by 1, with spaces around the Base64", {{"sessionId", " 101 "}, {"base64", " " + base::base64_encode(png) + "\n"},
                                                     {"width", 20000}, {"height", 1}}, ""},
  };
  // Counts the cases expected to upload. After each case the server's request count must equal it,
  // so a refused payload sent nothing.
  std::size_t uploads = 0;
  for (const auto& c : cases) {
    json p = c.payload;
    auto r = sync("upload_image", p);
    if (c.expect.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << text_of(r);
      ++uploads;
    } else {
      EXPECT_EQ(text_of(r), c.expect) << c.name;
    }
    EXPECT_EQ(upload.request_count(), uploads) << c.name;
  }
  // Neither an upload nor a refusal writes an audit row.
  EXPECT_TRUE(audit().empty());
}

// Calls upload_chat_image directly. A jar without cookie2 is refused with the sign-in text before
// any request.
TEST_F(UploadTest, AJarThatCannotSignInSendsNothing) {
  mtop::CookieJar jar = {{"unb", "2200123"}, {"_m_h5_tk", "tok_1"}};
  auto r = desk::upload_chat_image(shared_client().get(), jar, payload(padded(kPng, 64)), FakeGateway::kOrigin,
                                   config.upload);
  EXPECT_EQ(text_of(r), "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录");
  // No client: the checks still run first, then the upload fails without traffic.
  jar = jar_of(kOwn);
  // Even with a null client, a one-byte image fails the size check first.
  EXPECT_EQ(text_of(desk::upload_chat_image(nullptr, jar, payload("x"), FakeGateway::kOrigin, config.upload)),
            "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片");
  // With a valid image and no client, the answer is the generic failure.
  EXPECT_EQ(text_of(desk::upload_chat_image(nullptr, jar, payload(padded(kPng, 64)), FakeGateway::kOrigin,
                                            config.upload)),
            "图片上传失败，请重试");
  // None of the three calls reached the service.
  EXPECT_EQ(upload.request_count(), 0u);
}

// What the service answers, and the text for it. Set-Cookie headers of printable ASCII are applied
// whatever the status; others are skipped.
TEST_F(UploadTest, EachAnswerGivesItsTextAndKeepsRefreshedCookies) {
  auto with_cookies = [](fakes::Reply r, std::vector<std::string> cookies) {
    for (auto& c : cookies) r.headers.emplace_back("Set-Cookie", c);
    return r;
  };
  // A reply that closes the connection without answering.
  fakes::Reply dropped;
  dropped.drop = true;
  dropped.raw = "";
  // The token column carries over between cases, because cookies persist in the jar. The 302 sets
  // fresh_2. The 403 skips the non-ASCII cookie and applies fresh_3, and later replies set
  // nothing.
  const struct {
    std::string name;
    fakes::Reply reply;
    std::string expect;
    std::string token;  // the shop's token afterwards
  } cases[] = {
      // First, on a fresh connection: libcurl sends again by itself when a reused one drops.
      {"connection dropped", dropped, "图片上传失败，请重试", "tok_1"},
      {"redirect to the login, cookies still applied",
       with_cookies(fakes::Reply::text("", 302), {"_m_h5_tk=fresh_2; Path=/", "x_seen=1"}),
       "图片服务要求重新登录，请重新验证账号后再试", "fresh_2"},
      {"refused with a non-ASCII cookie skipped",
       with_cookies(fakes::Reply::text("no", 403), {"_m_h5_tk=fresh_\xc3\xa9", "_m_h5_tk=fresh_3"}),
       "图片服务未接受上传（HTTP 403）", "fresh_3"},
      {"server error", fakes::Reply::text("oops", 500), "图片服务未接受上传（HTTP 500）", "fresh_3"},
      {"not JSON", fakes::Reply::text("<html>ok</html>"), "图片上传响应无效", "fresh_3"},
      {"no object", fakes::Reply::json(R"({"url":"https://img.alicdn.com/a.png"})"), "图片上传未返回有效地址", "fresh_3"},
      {"url not a text", fakes::Reply::json(R"({"object":{"url":7}})"), "图片上传未返回有效地址", "fresh_3"},
      {"url on another host", fakes::Reply::json(R"({"object":{"url":"//img.example.com/a.png"}})"),
       "图片上传未返回有效地址", "fresh_3"},
  };
  for (const auto& c : cases) {
    // Queues this reply for the next request only.
    upload.push(c.reply);
    EXPECT_EQ(text_of(sync("upload_image", payload(padded(kPng, 64)))), c.expect) << c.name;
    EXPECT_EQ(stored_token(kLive), c.token) << c.name;
  }
  // Exactly one request per case, so even the dropped connection was sent just once.
  EXPECT_EQ(upload.request_count(), std::size(cases));
  // A login redirect from the image service leaves the account online.
  EXPECT_EQ(account()["status"], "online");
  EXPECT_TRUE(audit().empty());
}

}  // namespace
}  // namespace shoptest
