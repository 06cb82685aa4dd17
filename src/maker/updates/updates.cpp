/*
 * Answers the two update actions: run_action picks a handler by action name and reports a missing
 * client or opener as that action's usual failure. check_for_update fetches the manifest and turns
 * each transport outcome into one text, checked in a fixed order. It then parses the body and
 * passes it to update_info, which offers an update only when both version strings parse as
 * triples, the offered one is higher and the manifest has an object for this platform.
 * open_download_page builds the page link from the same base URL.
 */
#include "maker/updates/updates.hpp"

#include <charconv>

#include "base/text.hpp"
#include "base/url.hpp"
#include "net/http.hpp"
#include "platform/opener.hpp"

namespace updates {

using base::json;

// Every character is checked as a digit before from_chars runs, so from_chars can only fail here
// on overflow: "+007" gives 7, while "+" alone, "" or "18446744073709551616" give nullopt.
std::optional<std::uint64_t> parse_version_part(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;  // too few or too many
    std::optional<std::uint64_t> part = parse_version_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    // For the third part dot is npos, so substr(0, dot) above already took the whole remainder;
    // clearing text only ends the loop's use of it.
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

json update_info(const json& manifest, const maker::Config& config) {
  const std::string version(base::json_text(manifest, "version"));
  // Notes are cut whether or not an update is offered.
  std::string_view notes = base::utf8_first_chars(base::json_text(manifest, "notes"), kMaxNotesChars);

  bool available = false;
  std::optional<VersionTriple> offered = parse_version_triple(version);
  std::optional<VersionTriple> current = parse_version_triple(config.version);
  // The defaulted <=> compares major, then minor, then patch as numbers, so 1.10.0 beats 1.9.9. An
  // unparsable offered or current version leaves available false, with no error.
  if (offered && current && *offered > *current && manifest.is_object()) {
    auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && platforms->is_object()) {
      auto build = platforms->find(config.update_platform);
      // A string or null under the platform key counts as no build.
      available = build != platforms->end() && build->is_object();
    }
  }
  // The version is echoed as given, even when it did not parse or is not newer.
  return json{{"available", available},
              {"currentVersion", config.version},
              {"notes", std::string(notes)},
              {"version", version}};
}

base::Result<json> check_for_update(const net::Client& client, const maker::Config& config,
                                    std::int64_t timeout_ms) {
  net::Request request;
  request.url = config.base_url + "/downloads/latest.json";
  request.timeout_ms = timeout_ms;
  request.max_body_bytes = kMaxManifestBytes;
  request.head_only_unless_2xx = true;
  net::Response response = client.perform(request);

  // The order matters: a non-2xx status reports kUnavailable before any size or read check, so a
  // refused request never reads as too large.
  if (!response.head_received) return base::fail(kNoAnswer);
  if (response.status < 200 || response.status > 299) return base::fail(kUnavailable);
  if (response.too_large) return base::fail(kTooLarge);
  // The head came and the body did not arrive whole (cut off, or the limit ran out meanwhile).
  if (!response.ok()) return base::fail(kReadFailed);

  base::Result<json> manifest = base::parse(response.body);
  if (!manifest.ok()) return base::fail(kNotJson);
  return update_info(*manifest, config);
}

base::Result<json> open_download_page(platform::Opener& opener, const maker::Config& config) {
  std::optional<std::string> url = base::openable_https_link(config.base_url + "/downloads");
  // A link that openable_https_link rejects and an opener that fails give the same text.
  if (!url || !opener.open(*url).ok()) return base::fail(kCannotOpen);
  return json{{"ok", true}};
}

action::Outcome run_action(const Updates& updates, std::string_view action) {
  if (action == "app_update_check") {
    if (!updates.client) return base::fail(kNoAnswer);
    return check_for_update(*updates.client, updates.config, updates.timeout_ms);
  }
  if (action == "app_update_open") {
    if (!updates.opener) return base::fail(kCannotOpen);
    return open_download_page(*updates.opener, updates.config);
  }
  // Any other action name falls through to the shared unknown-action failure.
  return base::fail(action::kUnknownLocal);
}

}  // namespace updates
