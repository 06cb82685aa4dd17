// The fake maker's backend: the update manifest, the home banners with their administration, and
// the in-memory forum.
#include <algorithm>

#include "fakes/fake_maker.hpp"

namespace fakes {
namespace {

using json = nlohmann::json;

// Every reply of these routes is a JSON body, errors included as {"error": what}.
Reply json_answer(const json& body, int status = 200) { return Reply::json(body.dump(), status); }
Reply error_answer(int status, const char* what) { return json_answer(json{{"error", what}}, status); }

// Only a syntax error yields nullopt; callers check the shape themselves.
std::optional<json> parsed_body(const RecordedRequest& request) {
  try {
    return json::parse(request.body);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The first occurrence of a repeated key wins. An absent key is nullopt, while a key with an empty
// value counts as present.
std::optional<std::string> param(const RecordedRequest& request, const std::string& key) {
  for (auto& [k, v] : RecordedRequest::parse_params(request.query)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// A missing or non-string member reads as empty, so a numeric `id` counts as missing and a create
// answers 400.
std::string text_of(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Fixed size of a comments page; the `limit` query applies only to post lists.
constexpr std::size_t kForumPage = 20;

}  // namespace

// Wraps the manifest as a 200 JSON answer.
void FakeMaker::set_manifest(const json& manifest) { set_manifest_reply(json_answer(manifest)); }

void FakeMaker::set_manifest_reply(Reply reply) {
  std::lock_guard l(mutex_);
  manifest_ = std::move(reply);
}

// With no Content-Length and `drop` set, the end of the body is marked only by the connection
// closing.
Reply FakeMaker::unsized(std::string body) {
  Reply r;
  r.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body;
  r.drop = true;
  return r;
}

void FakeMaker::set_banners(const json& answer) {
  std::lock_guard l(mutex_);
  banners_ = answer;
}

void FakeMaker::set_banner_admin(const std::string& user_id) {
  std::lock_guard l(mutex_);
  banner_admin_ = user_id;
}

void FakeMaker::set_banner_config(const json& config) {
  std::lock_guard l(mutex_);
  banner_config_ = config;
}

json FakeMaker::banner_config() const {
  std::lock_guard l(mutex_);
  return banner_config_;
}

json FakeMaker::forum_post(const std::string& id) const {
  std::lock_guard l(mutex_);
  auto it = posts_.find(id);
  return it == posts_.end() ? json() : it->second;
}

std::size_t FakeMaker::forum_post_count() const {
  std::lock_guard l(mutex_);
  return posts_.size();
}

// The view hides `author` and `seq`, shows `mine` for the caller's own posts, and counts comments
// live; a post never commented on counts 0.
json FakeMaker::post_view(const json& post, const std::string& user) const {
  json view = post;
  view["mine"] = post["author"] == user;
  view.erase("author");
  view.erase("seq");
  auto comments = comments_.find(post["id"].get<std::string>());
  view["commentCount"] = comments == comments_.end() ? 0 : comments->second.size();
  return view;
}

// Answers the manifest without a token; returns nullopt for any other path outside the banner and
// forum routes so that `route` keeps looking.
std::optional<Reply> FakeMaker::serve_services(const std::string& name, const RecordedRequest& request) {
  if (name == "GET /downloads/latest.json") {
    return manifest_ ? *manifest_ : error_answer(404, "not found");
  }
  const bool banner = name == "GET /v1/home/banner";
  // Matched on path alone, so any method reaches the admin check and only then gets 405.
  const bool admin = request.path == "/v1/admin/home-banner";
  const bool forum = request.path == "/v1/forum/posts" || request.path.starts_with("/v1/forum/posts/");
  if (!banner && !admin && !forum) return std::nullopt;

  std::optional<std::string> user = bearer_user(request);
  if (!user) return json_answer(json{{"error", "unauthorized"}}, 401);
  if (banner) return json_answer(banners_);
  if (admin) {
    if (*user != banner_admin_) return error_answer(403, "forbidden");
    if (request.method == "GET") return json_answer(banner_config_);
    if (request.method != "PUT") return error_answer(405, "method not allowed");
    std::optional<json> body = parsed_body(request);
    if (!body || !body->is_object()) return error_answer(400, "bad request");
    // The versions are compared as JSON values, so 3 and "3" differ and answer 409. With stored
    // version 3, a PUT carrying 3 is stored as version 4.
    if (body->value("version", json()) != banner_config_.value("version", json())) {
      return error_answer(409, "conflict");
    }
    json stored = *body;
    stored["version"] = banner_config_.value("version", 0) + 1;
    banner_config_ = stored;
    return json_answer(banner_config_);
  }
  return serve_forum(*user, request);
}

Reply FakeMaker::serve_forum(const std::string& user, const RecordedRequest& request) {
  // "/v1/forum/posts[/{id}[/comments[/{commentId}]]]"
  std::vector<std::string> parts;
  // For "/v1/forum/posts/abc/comments/c1" the remainder "/abc/comments/c1" splits into abc,
  // comments and c1; a trailing slash alone leaves one empty part, which no post matches and which
  // answers 404.
  std::string rest = request.path.substr(std::string("/v1/forum/posts").size());
  while (!rest.empty()) {
    rest.erase(0, 1);
    std::size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  const std::string& method = request.method;

  if (parts.empty()) {
    if (method == "GET") {
      const std::string category = param(request, "category").value_or("");
      const std::string q = param(request, "q").value_or("");
      // A `before` of 0 (the default) sets no bound; otherwise only posts whose `seq` is below it
      // qualify.
      const std::int64_t before = std::stoll(param(request, "before").value_or("0"));
      const std::size_t limit = std::stoul(param(request, "limit").value_or("20"));
      std::vector<const json*> picked;
      for (const auto& [id, post] : posts_) {
        if (!category.empty() && post["category"] != category) continue;
        if (!q.empty() && post["title"].get<std::string>().find(q) == std::string::npos &&
            post["body"].get<std::string>().find(q) == std::string::npos) {
          continue;
        }
        if (before > 0 && post["seq"].get<std::int64_t>() >= before) continue;
        picked.push_back(&post);
      }
      // `posts_` iterates in id order, so the sort by `seq` is what puts the newest first.
      std::sort(picked.begin(), picked.end(),
                [](const json* a, const json* b) { return (*a)["seq"] > (*b)["seq"]; });
      json posts = json::array();
      for (std::size_t i = 0; i < picked.size() && i < limit; ++i) posts.push_back(post_view(*picked[i], user));
      // With 25 matching posts and limit 20 the page holds seq 25 to 6, `hasMore` is true and
      // `nextCursor` is 6; asking with before=6 then yields seq 5 to 1.
      const bool more = picked.size() > limit;
      return json_answer(json{{"hasMore", more},
                              {"nextCursor", more ? json((*picked[limit - 1])["seq"]) : json()},
                              {"posts", posts}});
    }
    if (method != "POST") return error_answer(405, "method not allowed");
    std::optional<json> body = parsed_body(request);
    // The client chooses the id, and an id already taken answers 409.
    if (!body || !body->is_object() || text_of(*body, "id").empty()) return error_answer(400, "bad request");
    const std::string id = text_of(*body, "id");
    if (posts_.count(id)) return error_answer(409, "conflict");
    // `createdAt` uses the sequence before it is advanced, so the first post gets the base time
    // and seq 1.
    json post{{"author", user},
              {"authorName", text_of(*body, "authorName")},
              {"body", text_of(*body, "body")},
              {"category", text_of(*body, "category")},
              {"createdAt", base_time_ms_ + forum_seq_},
              {"id", id},
              {"seq", ++forum_seq_},
              {"title", text_of(*body, "title")},
              {"version", 1}};
    posts_[id] = post;
    return json_answer(json{{"post", post_view(post, user)}});
  }

  auto found = posts_.find(parts[0]);
  if (found == posts_.end()) return error_answer(404, "not found");
  json& post = found->second;
  // Indexing creates an empty comment list for a post not yet commented on.
  std::vector<json>& comments = comments_[parts[0]];

  if (parts.size() == 1) {
    if (method == "GET") return json_answer(json{{"post", post_view(post, user)}});
    if (method != "PUT" && method != "DELETE") return error_answer(405, "method not allowed");
    std::optional<json> body = parsed_body(request);
    if (!body || !body->is_object()) return error_answer(400, "bad request");
    // Ownership is checked before the version, so another author's stale request answers 403, not
    // 409. A missing `expectedVersion` reads as null, never equals the stored version and answers
    // 409.
    if (post["author"] != user) return error_answer(403, "forbidden");
    if (body->value("expectedVersion", json()) != post["version"]) return error_answer(409, "conflict");
    // Deleting a post removes its comments too; the DELETE still needs a JSON object body to carry
    // `expectedVersion`.
    if (method == "DELETE") {
      posts_.erase(found);
      comments_.erase(parts[0]);
      return json_answer(json{{"ok", true}});
    }
    // Title, body and category are overwritten, as empty strings when absent from the body.
    post["title"] = text_of(*body, "title");
    post["body"] = text_of(*body, "body");
    post["category"] = text_of(*body, "category");
    post["version"] = post["version"].get<std::int64_t>() + 1;
    return json_answer(json{{"post", post_view(post, user)}});
  }

  // Only the comments list and single comments lie below a post; any other sub-path answers 404.
  if (parts[1] != "comments" || parts.size() > 3) return error_answer(404, "not found");
  if (parts.size() == 2 && method == "GET") {
    // Comments share `forum_seq_` with posts, so their seq values rise in the order added but skip
    // numbers; the cursor still works because the list is kept in that order.
    const std::uint64_t after = std::stoull(param(request, "after").value_or("0"));
    json page = json::array();
    std::uint64_t cursor = after;
    std::size_t left = 0;
    for (const json& c : comments) {
      if (c["seq"].get<std::uint64_t>() <= after) continue;
      // Once the page holds 20, later comments are only counted, which sets `hasMore`.
      if (page.size() == kForumPage) {
        ++left;
        continue;
      }
      json view = c;
      view["mine"] = c["author"] == user;
      view.erase("author");
      view.erase("seq");
      page.push_back(view);
      cursor = c["seq"].get<std::uint64_t>();
    }
    // `nextCursor` is the seq of the last comment on the page, or the given `after` when the page
    // is empty, so polling again with it returns only newer comments.
    return json_answer(json{{"comments", page}, {"hasMore", left > 0}, {"nextCursor", cursor}});
  }
  if (parts.size() == 2 && method == "POST") {
    std::optional<json> body = parsed_body(request);
    if (!body || !body->is_object() || text_of(*body, "id").empty()) return error_answer(400, "bad request");
    json comment{{"author", user},
                 {"authorName", text_of(*body, "authorName")},
                 {"body", text_of(*body, "body")},
                 {"createdAt", base_time_ms_ + forum_seq_},
                 {"id", text_of(*body, "id")},
                 {"seq", ++forum_seq_}};
    comments.push_back(comment);
    json view = comment;
    // The author is the caller, so the answer always shows `mine` as true.
    view["mine"] = true;
    view.erase("author");
    view.erase("seq");
    return json_answer(json{{"comment", view}});
  }
  if (parts.size() == 3 && method == "DELETE") {
    // An unknown comment answers 404 before authorship is checked, and no version is compared for
    // comment deletes.
    auto it = std::find_if(comments.begin(), comments.end(), [&](const json& c) { return c["id"] == parts[2]; });
    if (it == comments.end()) return error_answer(404, "not found");
    if ((*it)["author"] != user) return error_answer(403, "forbidden");
    comments.erase(it);
    return json_answer(json{{"ok", true}});
  }
  // Reached by valid paths with other methods, such as PUT on the comments list or GET on one
  // comment.
  return error_answer(405, "method not allowed");
}

}  // namespace fakes
