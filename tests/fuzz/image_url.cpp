// The image-URL filter: whatever goes in, what comes out is empty or an https URL that a browser
// would fetch from one of the image CDN hosts, with no user information and no port, and it
// passes the filter again unchanged.
#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "market/normalize.hpp"

FUZZ_TARGET(image_url) {
  const std::string url = normalize::sanitize_image_url(input);
  if (url.empty()) return;
  FUZZ_CHECK(url.starts_with("https://"));
  FUZZ_CHECK(fuzz::on_image_cdn(url));
  for (unsigned char c : url) FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '<' && c != '>');
  FUZZ_CHECK(normalize::sanitize_image_url(url) == url);
  // The host a browser reads from the input is the host kept.
  const std::string trimmed(base::trim(input));
  auto in = fuzz::browser_read(trimmed.starts_with("//") ? "https:" + trimmed : trimmed);
  auto out = fuzz::browser_read(url);
  FUZZ_CHECK(in && out && in->host == out->host);

  // An item object picks the same URL from its first image path.
  if (!fuzz::utf8(input)) return;
  const base::json item{{"mainPic", std::string(input)}};
  FUZZ_CHECK(normalize::item_image_url(item) == url);
}
