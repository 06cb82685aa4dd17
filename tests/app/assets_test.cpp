#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "base/codec.hpp"
#include "build_paths.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string brotli(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base::base64_encode(std::string(reinterpret_cast<char*>(digest), length)) + "'";
}

std::string csp_of(const assets::Response& r) {
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Security-Policy") return value;
  }
  return "(none)";
}

const char* kBasePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data: https://*.alicdn.com https://*.taobaocdn.com; "
    "connect-src data: ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
    "frame-src 'none'";

}  // namespace

TEST(EmbeddedAssets, EveryFileOfTheInterfaceRoundTrips) {
  const fs::path dir = fs::path(STALLHAND_SOURCE_DIR) / "public";
  const auto& table = assets::embedded();
  std::vector<std::string> keys;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + fs::relative(item.path(), dir).generic_string();
    keys.push_back(key);
    SCOPED_TRACE(key);
    const assets::Asset* asset = assets::find(table, key);
    ASSERT_NE(asset, nullptr);
    auto bytes = assets::decompress(*asset);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, read_file(item.path()));
  }
  // Nothing more is embedded than the folder holds, and the keys are in byte order for look-up.
  EXPECT_EQ(table.entries.size(), keys.size());
  EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
}

TEST(EmbeddedAssets, ServesTheShellPageForAnEmptyPathAndRefusesUnknownOnes) {
  assets::Server server(assets::embedded(), assets::default_policy);
  const std::string index = read_file(fs::path(STALLHAND_SOURCE_DIR) / "public" / "index.html");
  for (const char* path : {"", "/", "/index.html", "/index%2Ehtml"}) {
    SCOPED_TRACE(path);
    auto r = server.respond(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(r.body, index);
  }
  EXPECT_NE(index.find("正在打开栗舍…"), std::string::npos);
  for (const char* path : {"/nope.js", "/index.html/", "/INDEX.HTML", "index.html", "/%zz",
                           "/%", "//index.html", "/../index.html", "/index.html%00"}) {
    SCOPED_TRACE(path);
    auto r = server.respond(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    // The refusal carries the policy too.
    EXPECT_EQ(csp_of(r), server.base_policy());
  }
}

TEST(EmbeddedAssets, EveryResponseCarriesTheExactPolicy) {
  // The shipped interface: its scripts' digests follow 'self' in script-src, in key order.
  const auto& table = assets::embedded();
  std::string scripts;
  for (auto d : table.script_digests) scripts += " " + std::string(d);
  std::string expected = kBasePolicy;
  expected.replace(expected.find("script-src 'self'") + 17, 0, scripts);
  assets::Server server(table, assets::default_policy);
  EXPECT_EQ(server.base_policy(), expected);
  EXPECT_EQ(csp_of(server.respond("/index.html")), expected);
  EXPECT_EQ(app::content_security_policy({}), kBasePolicy);
}

TEST(AssetServer, ContentTypesDigestsAndBrokenStreams) {
  const std::string js = "export const x = 1;\n";
  const std::string css = "body{color:red}";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  const std::string bz_js = brotli(js), bz_css = brotli(css), bz_png = brotli(png),
                    bz_html = brotli("<p>hi</p>");
  static constexpr std::string_view kPageDigests[] = {"'sha256-PAGE'"};
  static constexpr std::string_view kScripts[] = {"'sha256-A'", "'sha256-B'"};
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  const std::string broken = "not brotli at all";
  const assets::Asset entries[] = {
      {"/a.js", "text/javascript; charset=utf-8", bytes(bz_js), bz_js.size(), {}},
      {"/brand/icon.png", "image/png", bytes(bz_png), bz_png.size(), {}},
      {"/broken.css", "text/css; charset=utf-8", bytes(broken), broken.size(), {}},
      {"/page.html", "text/html; charset=utf-8", bytes(bz_html), bz_html.size(), kPageDigests},
      {"/style.css", "text/css; charset=utf-8", bytes(bz_css), bz_css.size(), {}},
  };
  assets::Table table{entries, kScripts};
  assets::Server server(table, assets::default_policy);
  const std::string base = app::content_security_policy(kScripts);
  EXPECT_NE(base.find("script-src 'self' 'sha256-A' 'sha256-B'; style-src"), std::string::npos);

  struct Case {
    const char* path;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"/a.js", 200, "text/javascript; charset=utf-8", js},
      {"/style.css", 200, "text/css; charset=utf-8", css},
      {"/brand/icon.png", 200, "image/png", png},
      {"/page.html", 200, "text/html; charset=utf-8", "<p>hi</p>"},
      {"/broken.css", 500, "text/plain; charset=utf-8", "Internal Server Error"},
      {"/", 404, "text/plain; charset=utf-8", "Not Found"},  // this table has no index.html
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = server.respond(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.body, c.body);
  }
  // A page's own inline-script digests join its copy of the policy only.
  std::vector<std::string_view> with_page(std::begin(kScripts), std::end(kScripts));
  with_page.push_back("'sha256-PAGE'");
  EXPECT_EQ(csp_of(server.respond("/page.html")), app::content_security_policy(with_page));
  EXPECT_EQ(csp_of(server.respond("/a.js")), base);
  EXPECT_EQ(csp_of(server.respond("/broken.css")), base);
}

TEST(EmbedGenerator, DigestsScriptsAndInlineScriptsOfPages) {
  support::TempDir temp("embed");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "in" / "vendor");
  const std::string app_js = "import './vendor/kit.js';\nconsole.log('栗舍');\n";
  const std::string kit_js = "export default 1;\n";
  const std::string inline_script = "\nwindow.x = 1;\n";
  std::ofstream(dir / "in" / "app.js") << app_js;
  std::ofstream(dir / "in" / "vendor" / "kit.js") << kit_js;
  std::ofstream(dir / "in" / "page.html")
      << "<!doctype html><script type=\"module\" src=\"app.js\"></script><SCRIPT>" << inline_script
      << "</SCRIPT>";
  std::ofstream(dir / "in" / "README") << "note";
  std::ofstream(dir / "in" / "data.bin") << "x";

  pid_t pid = fork();
  if (pid == 0) {
    std::string in = (dir / "in").string(), cpp = (dir / "out.cpp").string(),
                blob = (dir / "out.blob").string();
    execl(STALLHAND_EMBED_TOOL, STALLHAND_EMBED_TOOL, in.c_str(), cpp.c_str(), blob.c_str(),
          "test_assets", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string out = read_file(dir / "out.cpp");

  // Script digests in key order: "/app.js" before "/vendor/kit.js".
  const std::string d_app = sha256_source(app_js), d_kit = sha256_source(kit_js);
  auto at_app = out.find("\"" + d_app + "\"");
  auto at_kit = out.find("\"" + d_kit + "\"");
  ASSERT_NE(at_app, std::string::npos);
  ASSERT_NE(at_kit, std::string::npos);
  EXPECT_LT(at_app, at_kit);
  // The page's inline script (not the one with src) gets a digest of its own.
  EXPECT_NE(out.find("\"" + sha256_source(inline_script) + "\""), std::string::npos);
  EXPECT_NE(out.find("{\"/README\", \"text/plain; charset=utf-8\""), std::string::npos);
  EXPECT_NE(out.find("{\"/data.bin\", \"application/octet-stream\""), std::string::npos);
  EXPECT_NE(out.find("{\"/page.html\", \"text/html; charset=utf-8\""), std::string::npos);
  EXPECT_NE(out.find("{\"/vendor/kit.js\", \"text/javascript; charset=utf-8\""), std::string::npos);
}
