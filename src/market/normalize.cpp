/*
 * Turns gateway answers into flat JSON records for items, sessions and orders. Each field is read
 * through text_at, int_at or money_fen, which try a list of dotted paths and take the first one
 * that is present and non-null, so one record shape serves several answer layouts. Picture URLs go
 * through sanitize_image_url, which rebuilds them as https URLs only for hosts under
 * config.image_cdn_domains. Money text is parsed digit by digit into integer fen. normalize_list
 * fails the whole list when any element lacks an id, and normalize_order fails when neither title
 * nor status is found.
 */
#include "market/normalize.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/ascii.hpp"

namespace normalize {
namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

using base::all_digits;
using base::is_digit;

// Appends decimal digit `d` to a non-negative value, saturating at the int64 maximum.
std::int64_t push_digit(std::int64_t v, int d) {
  // For v = 922337203685477580 and d = 8, the bound (kMaxI64 - 8) / 10 is 922337203685477579, so
  // the maximum is returned instead of overflowing.
  if (v > (kMaxI64 - d) / 10) return kMaxI64;
  return v * 10 + d;
}

std::string without_money_marks(std::string text) {
  // Each mark is removed everywhere, one mark after another, so "1,299.50" behind a yuan sign
  // becomes "1299.50" before yuan_text_fen reads it.
  static constexpr std::string_view kMarks[] = {"\xC2\xA5", "\xEF\xBF\xA5", ","};  // ¥, ￥, ","
  for (auto mark : kMarks) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
      auto hit = text.find(mark, pos);
      out.append(text, pos, hit == std::string::npos ? std::string::npos : hit - pos);
      if (hit == std::string::npos) break;
      pos = hit + mark.size();
    }
    text = std::move(out);
  }
  return text;
}

// ---- image URLs -------------------------------------------------------------------------------

using base::iequals_ascii;
constexpr auto lower = base::ascii_lower;

using base::is_hex;

// Path, query and fragment characters we let through: RFC 3986 unreserved and most reserved
// characters, and well-formed percent escapes. Quotes, brackets, parentheses, spaces, backslashes
// and anything outside ASCII are refused rather than re-encoded.
bool clean_part(std::string_view s, bool allow_question) {
  // "?" passes only when allow_question is set (query and fragment). "%" must be followed by two
  // hex digits, so "%2" at the end or "%zz" fails the whole URL.
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '/':
        continue;
      case '?':
        if (allow_question) continue;
        return false;
      case '%':
        if (i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
          i += 2;
          continue;
        }
        return false;
      default:
        return false;
    }
  }
  return true;
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  // Tracks the length of the current label, so "a..b", ".a" and a trailing "a." all fail.
  // Uppercase letters fail too, which is why the caller lowercases the host first.
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) return false;
    ++label;
  }
  return label > 0;
}

// Percent-encoded dots, in either case of the hex letter, count as dot segments too.
bool is_single_dot(std::string_view seg) { return seg == "." || iequals_ascii(seg, "%2e"); }
bool is_double_dot(std::string_view seg) {
  return seg == ".." || iequals_ascii(seg, ".%2e") || iequals_ascii(seg, "%2e.") || iequals_ascii(seg, "%2e%2e");
}

// Resolves "." and ".." segments of an absolute path the way browsers do.
std::string normalise_path(std::string_view path) {
  // The path is empty or starts with "/", so its first byte is skipped. "/a/./b/../c" gives "/a/c"
  // and "/a/b/.." gives "/a/", since a final "." or ".." keeps a trailing slash. A ".." above the
  // root stays at "/".
  if (path.empty()) return "/";
  std::vector<std::string_view> out;
  std::string_view rest = path.substr(1);
  while (true) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (is_double_dot(seg)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(seg);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result.append(seg);
  }
  return result.empty() ? "/" : result;
}

// ---- records ------------------------------------------------------------------------------------

base::json item_record(std::string_view account_id, const base::json& e, const Config& config) {
  // A missing source field yields "" or 0. priceFen is null when neither a fen nor a readable yuan
  // amount is found. updatedAt is the current clock time, so two calls on one element differ.
  return base::json{
      {"accountId", account_id},
      {"art", "box"},
      {"browse", int_at(e, {"browseCount"})},
      {"category", "闲鱼商品"},
      {"id", text_at(e, {"itemId", "id", "item.itemId"})},
      {"imageUrl", item_image_url(e, config)},
      {"priceFen", money_fen(e, {"priceFen"}, {"price", "item.price"})},
      {"status", "在售"},
      {"title", text_at(e, {"title", "item.title"})},
      {"updatedAt", base::now_ms()},
      {"views", int_at(e, {"exposureNum"})},
      {"want", int_at(e, {"wantNum"})},
  };
}

base::json session_record(std::string_view account_id, const base::json& e, const Config& config) {
  static const base::json kNull;
  const base::json* session = base::member(e, "session");
  const base::json* owner = session ? base::member(*session, "ownerInfo") : nullptr;
  // The peer is the owner, unless the owner's userId equals this account's own user number; then
  // userInfo is used instead. kNull is read when an object is missing, so the text_at calls below
  // yield "".
  const base::json* peer = owner ? owner : &kNull;
  if (text_at(*peer, {"userId"}) == own_user_number(account_id)) {
    const base::json* user = session ? base::member(*session, "userInfo") : nullptr;
    peer = user ? user : &kNull;
  }
  std::string buyer = text_at(*peer, {"fishNick", "nick"});
  // When the chosen side has no nickname, flat fields on the element are tried in this order.
  if (buyer.empty()) buyer = text_at(e, {"peerUserNick", "buyerNick", "peerUser.nick", "userInfo.nick"});
  const base::json* item_info = session ? base::member(*session, "itemInfo") : nullptr;
  return base::json{
      {"accountId", account_id},
      {"buyer", std::move(buyer)},
      {"buyerId", text_at(*peer, {"userId"})},
      {"id", text_at(e, {"session.sessionId", "sessionId", "id", "cid"})},
      {"itemId", text_at(e, {"session.itemInfo.itemId", "session.attributeMap.itemId", "itemId", "extension.itemId"})},
      {"itemImageUrl", item_info ? item_image_url(*item_info, config) : std::string()},
      {"lastText", text_at(e, {"message.summary.summary", "lastMessage.content.text", "lastMsgText", "lastMessage.summary"})},
      {"sellerId", text_at(e, {"session.itemInfo.sellerInfo.userId"})},
      {"sessionType", int_at(e, {"session.sessionType"})},
      {"time", int_at(e, {"message.summary.ts", "lastMsgTime", "lastMessage.timestamp", "modifiedTime"})},
      {"unread", int_at(e, {"message.summary.unread", "unreadCount", "redPoint"})},
  };
}

}  // namespace

// Accepts one optional sign followed by digits only, so "+12" gives 12 while "1.5" or " 3" give
// nothing.
std::optional<std::int64_t> signed_digits(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  // Parse as the magnitude of a negative number so that INT64_MIN fits too.
  std::int64_t v = 0;
  for (char c : s) {
    int d = c - '0';
    // Accumulating downwards can reach -9223372036854775808, which a positive accumulator could
    // not hold. The check stops before v * 10 - d would go below the minimum.
    if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // The unsigned text "9223372036854775808" fits as a magnitude but cannot be negated, so it is
    // refused.
    if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    v = -v;
  }
  return v;
}


std::string text_of(const base::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Numbers are rendered by dump, e.g. 12 becomes "12". Booleans, objects and arrays give "".
  if (value.is_number()) return value.dump();
  return {};
}

const base::json* lookup_one(const base::json& value, std::string_view path) {
  const base::json* at = &value;
  while (true) {
    auto dot = path.find('.');
    at = base::member(*at, path.substr(0, dot));
    if (!at) return nullptr;
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  // A null at the end of a path counts as missing, so lookup_path moves on to its next path.
  return at->is_null() ? nullptr : at;
}

const base::json* lookup_path(const base::json& value, Paths paths) {
  // Paths are tried in the order given. The first present value wins even if it is unusable, e.g.
  // an object there makes text_at return "" without trying later paths.
  for (auto path : paths)
    if (const base::json* found = lookup_one(value, path)) return found;
  return nullptr;
}

std::string text_at(const base::json& value, Paths paths) {
  const base::json* found = lookup_path(value, paths);
  return found ? text_of(*found) : std::string();
}

std::int64_t int_at(const base::json& value, Paths paths) {
  const base::json* found = lookup_path(value, paths);
  if (!found) return 0;
  if (auto v = base::as_int64(*found)) return *v;
  // Numeric strings are accepted as well; unreadable ones, such as "12.5" or "abc", give 0 rather
  // than an error.
  if (found->is_string()) return signed_digits(found->get_ref<const std::string&>()).value_or(0);
  return 0;
}

std::optional<std::int64_t> yuan_text_fen(std::string_view text) {
  // Grammar: [+|-] (digits [. digits*] | . digits) [(e|E) [+|-] digits]. No "inf", "nan", hex or
  // white space; a minus is accepted only on a zero amount.
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string_view body = s;  // the unsigned number, for the range test
  std::string digits;         // integer and fraction digits, leading zeros dropped
  // Example "12.5": digits "125", int_count 2, frac_count 1; with no exponent the shift is 0 - 1 +
  // 2 = 1, so fen is 1250. Leading zeros are left out of digits but still counted, so "0.5" has
  // digits "5" with int_count 1.
  std::size_t int_count = 0, frac_count = 0;
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (!(digits.empty() && s[i] == '0')) digits += s[i];
    ++int_count;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (!(digits.empty() && s[i] == '0')) digits += s[i];
      ++frac_count;
      ++i;
    }
  }
  if (int_count + frac_count == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return std::nullopt;
    while (i < s.size() && is_digit(s[i])) {
      // Digits beyond the cap are still consumed but no longer grow the exponent, so a huge
      // exponent cannot overflow.
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;
  // Only a zero amount may carry a minus: "-0.00" gives 0 and "-1" gives nothing.
  if (digits.empty()) return 0;  // zero, whatever its sign
  if (negative) return std::nullopt;

  // Not finite as a double: refused like an unreadable amount.
  double probe = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), probe);
  (void)ptr;
  std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) - static_cast<std::int64_t>(frac_count) + exponent;
  // Being out of range as a double refuses the amount only when it is large (magnitude above zero,
  // e.g. "1e400"). An underflowing "1e-400" goes on and rounds to 0 fen below.
  if (ec == std::errc::result_out_of_range && magnitude > 0) return std::nullopt;

  // fen = digits x 10^shift, computed on the decimal digits so that 0.285 yuan is 28.5 fen and
  // rounds to 29 (a binary double would give 28).
  std::int64_t shift = exponent - static_cast<std::int64_t>(frac_count) + 2;
  std::int64_t fen = 0;
  if (shift >= 0) {
    for (char c : digits) fen = push_digit(fen, c - '0');
    // For "1e3" the shift is 5 and fen becomes 100000. Zeros are appended only while fen is
    // neither 0 nor saturated, so a large shift ends early.
    for (std::int64_t k = 0; k < shift && fen != 0 && fen != kMaxI64; ++k) fen = push_digit(fen, 0);
    return fen;
  }
  std::int64_t keep = static_cast<std::int64_t>(digits.size()) + shift;
  // A negative keep means the amount is below a tenth of a fen, e.g. "0.0001" (shift -2, keep -1),
  // which rounds to 0.
  if (keep < 0) return 0;
  for (std::int64_t k = 0; k < keep; ++k) fen = push_digit(fen, digits[static_cast<std::size_t>(k)] - '0');
  // Rounds half up on the first dropped digit only. "0.285" keeps 28, sees '5' and gives 29;
  // "0.2849" keeps 28, sees '4' and gives 28.
  if (digits[static_cast<std::size_t>(keep)] >= '5' && fen != kMaxI64) ++fen;
  return fen;
}

base::json money_fen(const base::json& value, Paths fen_paths, Paths yuan_paths) {
  // A fen value counts only as an integer, or a digit string, of zero or more. Otherwise the yuan
  // paths are read as text with the money marks removed, and an unreadable amount becomes JSON
  // null.
  if (const base::json* fen = lookup_path(value, fen_paths)) {
    std::optional<std::int64_t> v = base::as_int64(*fen);
    if (!v && fen->is_string()) v = signed_digits(fen->get_ref<const std::string&>());
    // A negative amount is no price; the yuan paths get their chance instead.
    if (v && *v >= 0) return *v;
  }
  auto fen = yuan_text_fen(without_money_marks(text_at(value, yuan_paths)));
  if (!fen) return nullptr;
  return *fen;
}

std::string sanitize_image_url(std::string_view text, const Config& config) {
  std::string url(base::trim(text));
  if (url.empty()) return {};
  if (url.rfind("//", 0) == 0) url = "https:" + url;

  auto colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::string_view scheme(url.data(), colon);
  if (!iequals_ascii(scheme, "http") && !iequals_ascii(scheme, "https")) return {};
  std::string_view rest = std::string_view(url).substr(colon + 3);

  auto host_end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, host_end));
  // Any "@" (user info), ":" (port), "%" or other byte outside the host alphabet is refused.
  for (char& c : host) c = lower(c);
  if (!valid_host(host)) return {};
  bool allowed = false;
  for (auto domain : config.image_cdn_domains) {
    if (domain.empty()) continue;
    // The host must equal a configured domain or end with "." plus it. For domain "cdn.example",
    // both "cdn.example" and "img.cdn.example" pass while "xcdn.example" does not.
    if (host == domain || (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                           host[host.size() - domain.size() - 1] == '.'))
      allowed = true;
  }
  if (!allowed) return {};

  // The fragment is split off before the query, so a "?" inside the fragment stays in the
  // fragment.
  rest = host_end == std::string_view::npos ? std::string_view{} : rest.substr(host_end);
  std::string_view fragment;
  bool has_fragment = false;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    has_fragment = true;
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  bool has_query = false;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    has_query = true;
    rest = rest.substr(0, q);
  }
  std::string_view path = rest;
  if (!clean_part(path, false) || !clean_part(query, true) || !clean_part(fragment, true)) return {};

  // The result uses https whatever the input scheme, with the lowercased host and the resolved
  // path. Query and fragment are kept verbatim, including an empty "?" or "#".
  std::string out = "https://" + host + normalise_path(path);
  if (has_query) out.append("?").append(query);
  if (has_fragment) out.append("#").append(fragment);
  return out;
}

std::string item_image_url(const base::json& value, const Config& config) {
  // Direct picture fields come first, in this order. A URL that sanitising rejects lets the next
  // field be tried.
  for (std::string_view path : {"mainPic", "picUrl", "imageUrl", "item.mainPic", "item.picUrl"}) {
    const base::json* found = lookup_one(value, path);
    if (!found) continue;
    std::string url = sanitize_image_url(text_of(*found), config);
    if (!url.empty()) return url;
  }
  for (std::string_view path : {"imageInfos", "item.imageInfos"}) {
    const base::json* list = lookup_one(value, path);
    if (!list || !list->is_array()) continue;
    // Pass 0 takes only entries flagged major and pass 1 only the rest, so a major picture is
    // preferred wherever it sits in the list. A major entry with an unusable URL falls through to
    // the others.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& info : *list) {
        auto major = base::bool_member(info, "major");
        bool is_major = major && *major;
        if ((pass == 0) != is_major) continue;
        std::string url = sanitize_image_url(text_at(info, {"url", "picUrl"}), config);
        if (!url.empty()) return url;
      }
    }
  }
  return {};
}

std::string order_status(std::string_view raw) {
  if (raw.empty()) return "状态待确认";
  // Two-character numeric codes are mapped first. Any other text is matched against the phrases
  // below in table order, and the first phrase contained anywhere in it decides. Unmatched text is
  // returned unchanged.
  if (raw.size() == 2) {
    if (raw == "11") return "待付款";
    if (raw == "12") return "待发货";
    if (raw == "21") return "已发货";
    if (raw == "22") return "交易成功";
    if (raw == "23") return "已退款";
    if (raw == "24") return "交易关闭";
  }
  static constexpr std::pair<std::string_view, std::string_view> kRules[] = {
      {"交易成功", "交易成功"}, {"已退款", "已退款"},       {"退款中", "退款中"},
      {"交易关闭", "交易关闭"}, {"等待买家付款", "待付款"}, {"待付款", "待付款"},
      {"等待卖家发货", "待发货"}, {"已经付款", "待发货"},   {"待发货", "待发货"},
      {"等待买家收货", "已发货"}, {"卖家已发货", "已发货"}, {"已发货", "已发货"},
  };
  for (const auto& [needle, status] : kRules)
    if (raw.find(needle) != std::string_view::npos) return std::string(status);
  return std::string(raw);
}

std::string_view own_user_number(std::string_view account_id) {
  while (account_id.rfind("live-", 0) == 0) account_id.remove_prefix(5);
  return account_id;
}

base::Result<std::vector<base::json>> normalize_list(std::string_view kind, std::string_view account_id,
                                                     const base::json& value, const Config& config) {
  bool items = kind == "items";
  if (!items && kind != "sessions") return base::fail("不支持的数据类型");
  const base::json* list = items ? lookup_path(value, {"itemCards", "data.itemCards"})
                                 : lookup_path(value, {"sessionList", "sessions", "data.sessionList"});
  // A missing or non-array list fails the call instead of yielding an empty vector.
  if (!list || !list->is_array()) return base::fail("接口响应结构与材料不一致，已保留原缓存；请等待字段适配");
  std::vector<base::json> records;
  records.reserve(list->size());
  for (const auto& element : *list) {
    base::json record = items ? item_record(account_id, element, config) : session_record(account_id, element, config);
    // One element without an id fails the whole call, so a partial list is never returned.
    if (record["id"].get_ref<const std::string&>().empty())
      return base::fail(items ? "商品返回缺少 ID，未更新缓存" : "会话返回缺少 ID，未更新缓存");
    records.push_back(std::move(record));
  }
  return records;
}

base::Result<base::json> normalize_order(std::string_view account_id, std::string_view order_id,
                                         const base::json& value, const Config& config) {
  std::string title = text_at(value, {"trade.auctionTitle", "itemInfo.title", "item.title", "orderInfo.itemTitle", "title"});
  std::string raw = text_at(value, {"trade.orderStatusMsg", "trade.statusMsg", "orderStatusDesc", "statusDesc",
                                    "orderInfo.statusDesc", "orderStatus"});
  // An order is refused only when both the title and the status text are missing; every other
  // field may be empty.
  if (title.empty() && raw.empty())
    return base::fail("订单详情响应结构待适配，未写入不完整订单；可在官方窗口查看");
  std::string image = sanitize_image_url(text_at(value, {"trade.auctionPictUrl"}), config);
  // The trade's own picture is preferred, and itemInfo's picture fields are the fallback.
  if (image.empty()) {
    if (const base::json* info = base::member(value, "itemInfo")) image = item_image_url(*info, config);
  }
  return base::json{
      {"accountId", account_id},
      {"amountFen", money_fen(value, {"payAmountFen", "orderInfo.payAmountFen"},
                              {"trade.totalFee", "payAmount", "orderInfo.payAmount"})},
      {"art", "box"},
      {"buyer", text_at(value, {"trade.buyerNick", "buyerInfo.nick", "buyer.nick", "buyerNick"})},
      {"buyerId", text_at(value, {"trade.buyerId", "buyerInfo.userId", "buyerInfo.buyerId", "buyer.userId", "buyerId"})},
      {"id", order_id},
      {"imageUrl", std::move(image)},
      {"itemId", text_at(value, {"trade.auctionId", "itemInfo.itemId", "item.itemId"})},
      {"logisticsCompany", text_at(value, {"trade.logisticsDO.logisticsCompany", "logisticsInfo.companyName",
                                           "logisticsInfo.logisticsName", "logistics.companyName"})},
      {"sellerId", text_at(value, {"trade.sellerId", "sellerInfo.userId"})},
      {"status", order_status(raw)},
      {"statusDescription", raw},
      {"title", std::move(title)},
      {"trackingNo", text_at(value, {"trade.logisticsDO.logisticsNo", "logisticsInfo.mailNo", "logisticsInfo.expressNo",
                                     "logisticsInfo.logisticsNo", "logistics.mailNo", "logisticsNo", "expressNo"})},
      {"updatedAt", base::now_ms()},
  };
}

}  // namespace normalize
