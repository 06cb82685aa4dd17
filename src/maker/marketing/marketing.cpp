/*
 * Runs the "marketing_" actions. It loads the product session, then sends a GET, or for
 * marketing_admin_save a PUT with the payload, to the public or admin banner path with the session
 * token as bearer, and turns each failing outcome into a fixed text. Every action but
 * marketing_open returns the answer's body as it is; marketing_open picks the banner meant, checks
 * its href and hands the link to the opener.
 */
#include "maker/marketing/marketing.hpp"

#include "base/url.hpp"
#include "platform/opener.hpp"

namespace marketing {

using base::json;

namespace {

// Only a text "id" can match: a numeric id 7 never equals "7".
bool id_equals(const json& banner, const std::string& id) {
  auto it = banner.find("id");
  return it != banner.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

// The banner meant, or nullptr.
const json* find_banner(const json& answer, const std::optional<std::string>& id) {
  if (!answer.is_object()) return nullptr;
  if (auto list = answer.find("banners"); list != answer.end() && list->is_array()) {
    // The list decides even when it is empty and a single `banner` stands beside it.
    for (const json& banner : *list) {
      // Without an id the first entry is taken even when it is not an object; banner_link then
      // fails with kNoLink.
      if (!id) return &banner;
      if (banner.is_object() && id_equals(banner, *id)) return &banner;
    }
    return nullptr;
  }
  auto single = answer.find("banner");
  if (single == answer.end() || !single->is_object()) return nullptr;
  if (id && !id_equals(*single, *id)) return nullptr;
  return &*single;
}

}  // namespace

base::Result<std::string> banner_link(const json& answer, const json& payload) {
  std::optional<std::string> id;
  if (payload.is_object()) {
    if (auto it = payload.find("bannerId"); it != payload.end() && it->is_string()) id = it->get<std::string>();
  }
  const json* banner = find_banner(answer, id);
  if (banner == nullptr) return base::fail(kWithdrawn);
  const json* href = nullptr;
  if (banner->is_object()) {
    if (auto it = banner->find("href"); it != banner->end()) href = &*it;
  }
  // An empty href counts as no link at all.
  if (href == nullptr || !href->is_string() || href->get_ref<const std::string&>().empty()) {
    return base::fail(kNoLink);
  }
  std::optional<std::string> link = base::openable_https_link(href->get_ref<const std::string&>());
  if (!link) return base::fail(kBadLink);
  return *link;
}

base::Result<json> run_action(const Marketing& marketing, std::string_view action, const json& payload) {
  std::optional<product_auth::Session> session;
  if (marketing.load_session) {
    // A failure to load the session is returned before the signed-in check.
    BASE_ASSIGN_OR_RETURN(session, marketing.load_session());
  }
  if (!session) {
    if (action == "marketing_banner") return json{{"banner", nullptr}};
    return base::fail(kSignInFirst);
  }
  // Checked only after the session, so a signed-out marketing_banner still answers a null banner
  // without a backend.
  if (marketing.backend == nullptr) return base::fail(kNoAnswer);

  const bool admin = action == "marketing_admin_get" || action == "marketing_admin_save";
  maker::Call call;
  call.path = admin ? "/v1/admin/home-banner" : "/v1/home/banner";
  call.bearer = session->token;
  if (action == "marketing_admin_save") {
    call.method = "PUT";
    call.body = payload;
  }
  maker::Answer answer = marketing.backend->send(call);
  switch (answer.outcome) {
    case maker::Outcome::no_answer:
      return base::fail(kNoAnswer);
    case maker::Outcome::not_json:
      return base::fail(kNotJson);
    case maker::Outcome::unauthorized:
    // A 401 falls through to kNotSaved; only 409 and 403 get texts of their own.
    case maker::Outcome::other_status:
      if (answer.status == 409) return base::fail(kConflict);
      if (answer.status == 403) return base::fail(kForbidden);
      return base::fail(kNotSaved);
    case maker::Outcome::success:
      break;
  }
  if (action != "marketing_open") return std::move(answer.body);

  BASE_ASSIGN_OR_RETURN(std::string link, banner_link(answer.body, payload));
  // A missing opener and a failed open give the same text.
  if (!marketing.opener || !marketing.opener->open(link).ok()) return base::fail(kCannotOpen);
  return json{{"ok", true}};
}

}  // namespace marketing
