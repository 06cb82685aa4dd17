#include "market/login/watcher.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/text.hpp"

namespace login {
namespace {

constexpr std::string_view kReadFailed = "暂时无法读取登录窗口，正在自动重试…";
constexpr std::string_view kScanAndConfirm = "等待扫码并在手机上确认登录，每秒自动检测…";
constexpr std::string_view kSeenCredentials = "已检测到登录凭据，正在确认状态…";
constexpr std::string_view kAwaitToken = "已检测到账号，等待闲鱼网页初始化接口令牌…";
constexpr std::string_view kSavingText = "正在保存本机登录态并验证账号";
constexpr std::string_view kSaveFailed = "保存账号失败，登录窗口已保留，请重新尝试";
constexpr std::string_view kOwnerChanged = "栗舍账号已切换，本次登录未保存，请重新扫码登录";
constexpr std::string_view kVerifyingText = "账号凭据已保存，正在自动校验登录…";
constexpr std::string_view kLoggedIn = "登录成功，账号已自动添加";
constexpr std::string_view kTimedOut = "等待登录已超过 10 分钟，检测已暂停；点击登录按钮可继续";
constexpr std::string_view kWindowClosed = "登录窗口已关闭，自动检测已停止";

using Triple = std::array<std::string, 3>;

std::string_view jar_value(const mtop::CookieJar& jar, const char* name) {
  auto it = jar.find(name);
  return it == jar.end() ? std::string_view() : std::string_view(it->second);
}

// What the user is told while the login is not yet stable.
std::string_view waiting_message(const mtop::CookieJar& jar) {
  std::string_view unb = jar_value(jar, "unb");
  if (!base::all_digits(unb) || jar_value(jar, "cookie2").empty()) return kScanAndConfirm;
  if (!jar_value(jar, "_m_h5_tk").empty()) return kSeenCredentials;
  return kAwaitToken;
}

class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(std::shared_ptr<Monitor> monitor, std::shared_ptr<const WatcherPorts> ports, std::string attempt,
          std::string name, std::optional<std::string> owner)
      : monitor_(std::move(monitor)),
        ports_(std::move(ports)),
        attempt_(std::move(attempt)),
        name_(std::move(name)),
        owner_(std::move(owner)) {}

  void pass() {
    const std::int64_t now = ports_->steady_ms();
    if (!start_ms_) start_ms_ = now;
    if ((now - *start_ms_) / 1000 >= kWatchLimitSeconds) {
      update(kTimeout, kTimedOut);
      return;
    }
    if (!is_waiting(*monitor_, attempt_)) return;
    if (!ports_->window_present()) {
      update(kCancelled, kWindowClosed);
      return;
    }
    ports_->read_cookies([self = shared_from_this()](base::Result<mtop::CookieJar> jar) {
      self->after_read(std::move(jar));
    });
  }

 private:
  bool update(std::string_view phase, std::string_view message,
              std::optional<std::string> account_id = std::nullopt) {
    return update_status(*monitor_, attempt_, phase, message, std::move(account_id));
  }

  void next_pass() {
    ports_->sleep(kPassInterval, [self = shared_from_this()] { self->pass(); });
  }

  // True while the record still shows this attempt in `phase`.
  bool still(std::string_view phase) {
    base::Result<LoginStatus> now = snapshot(*monitor_);
    return now.ok() && now->attempt == attempt_ && now->phase == phase;
  }

  void after_read(base::Result<mtop::CookieJar> jar) {
    if (!is_waiting(*monitor_, attempt_)) return;
    if (!jar.ok()) {
      last_.reset();
      update(kWaiting, kReadFailed);
      next_pass();
      return;
    }
    if (mtop::validate_cookies(*jar).ok()) {
      Triple triple{std::string(jar_value(*jar, "unb")), std::string(jar_value(*jar, "cookie2")),
                    std::string(jar_value(*jar, "_m_h5_tk"))};
      if (last_ && *last_ == triple) {
        stable(std::move(*jar));
        return;
      }
      last_ = std::move(triple);
    } else {
      last_.reset();
    }
    update(kWaiting, waiting_message(*jar));
    next_pass();
  }

  void stable(mtop::CookieJar jar) {
    if (!update(kSaving, kSavingText)) return;
    ports_->lock_operation([self = shared_from_this(), jar = std::move(jar)](base::AsyncMutex::Guard guard) mutable {
      self->locked(std::move(guard), std::move(jar));
    });
  }

  void locked(base::AsyncMutex::Guard guard, mtop::CookieJar jar) {
    if (ports_->read_owner() != owner_) {
      // The workspace now belongs to someone else: this shop is not theirs to receive.
      guard.release();
      update(kError, kOwnerChanged);
      return;
    }
    auto held = std::make_shared<base::AsyncMutex::Guard>(std::move(guard));
    ports_->save(std::move(jar), name_,
                 [self = shared_from_this(), held](std::optional<base::Result<base::json>> account) {
                   held->release();
                   self->saved(std::move(account));
                 });
  }

  void saved(std::optional<base::Result<base::json>> account) {
    if (!account) {
      update(kError, kSaveFailed);
      return;
    }
    if (!account->ok()) {
      update(kError, account->error());
      return;
    }
    if (!still(kSaving)) return;
    std::string id(base::json_text(**account, "id"));
    update(kVerifying, kVerifyingText, id);
    ports_->verify(id, [self = shared_from_this(), id](base::Result<base::json> checked) {
      self->verified(id, std::move(checked));
    });
  }

  void verified(const std::string& id, base::Result<base::json> checked) {
    if (!still(kVerifying)) return;
    if (!checked.ok()) {
      update(kComplete, "账号已保存，但接口校验未通过：" + checked.error() + "。登录窗口已保留。", id);
      return;
    }
    update(kComplete, kLoggedIn, id);
    ports_->finish();
  }

  std::shared_ptr<Monitor> monitor_;
  std::shared_ptr<const WatcherPorts> ports_;
  std::string attempt_;
  std::string name_;
  std::optional<std::string> owner_;
  std::optional<std::int64_t> start_ms_;
  std::optional<Triple> last_;
};

}  // namespace

void spawn_watcher(std::shared_ptr<Monitor> monitor, std::shared_ptr<const WatcherPorts> ports,
                   std::string attempt, std::string name) {
  std::optional<std::string> owner = ports->read_owner();
  auto watcher = std::make_shared<Watcher>(std::move(monitor), ports, std::move(attempt), std::move(name),
                                           std::move(owner));
  ports->spawn([watcher] { watcher->pass(); });
}

}  // namespace login
