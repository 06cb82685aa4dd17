#include "test_program_hooks.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/webkit.hooks.hpp"

namespace test_program {
namespace {

std::map<std::string, std::string>& options() {
  static std::map<std::string, std::string> values;
  return values;
}

constexpr const char* kOptions[] = {"--maker-base-url", "--tenant-host", "--wechat-mp-host",
                                    "--wechat-open-host", "--proxy", "--trusted-certificate"};

std::string option(const char* name, std::string fallback = "") {
  auto it = options().find(name);
  return it == options().end() ? fallback : it->second;
}

// Runs first in every page, before any of the page's own scripts. The record is kept in the
// window's session storage, so it spans every page the window loads (reloads included).
constexpr const char* kViolationRecorder = R"JS(
(() => {
  const key = '__e2eViolations';
  const kept = () => JSON.parse(sessionStorage.getItem(key) || '[]');
  Object.defineProperty(window, key, { get: kept });
  document.addEventListener('securitypolicyviolation', (event) => {
    const all = kept();
    all.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
    sessionStorage.setItem(key, JSON.stringify(all));
  });
})();
)JS";

class AutomationHooks final : public shell::WebViewHooks {
 public:
  void context_made(WebKitWebContext* context,
                    std::function<WebKitWebView*(const std::string&)> view_of) override {
    view_of_ = std::move(view_of);
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    use_test_proxy(webkit_web_context_get_website_data_manager(context));
    certificate_ = test_certificate();
  }

  bool controlled_by_automation() const override { return true; }

  void view_made(WebKitWebView* view, WebKitUserContentManager* content) override {
    if (webkit_web_view_is_ephemeral(view)) private_view_made(view);
    WebKitUserScript* script = webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "stallhand-e2e");
    webkit_application_info_set_version(info, 0, 1, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }

  // The session's first browsing context is the window the application already shows.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AutomationHooks*>(data)->view_of_("main");
  }

  // Every request goes to the test's proxy, which serves the sign-in flow's hosts and refuses
  // all others (without one, to a loopback port where nothing listens).
  static void use_test_proxy(WebKitWebsiteDataManager* data) {
    const std::string url = option("--proxy", "http://127.0.0.1:9");
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(url.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  // A private view (the sign-in window) has a data store of its own, which knows neither the
  // context's proxy nor certificates allowed on the context, and WebKit offers no way to allow
  // one for such a store. So its certificate errors are let through, and every page it commits
  // must carry the proxy's certificate, or the page is ended. Through the proxy it reaches
  // the tenant and backend hosts only, both served with that certificate.
  void private_view_made(WebKitWebView* view) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    use_test_proxy(data);
    if (!certificate_) return;
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_private_load), this);
  }

  static void on_private_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<AutomationHooks*>(data);
    GTlsCertificate* presented = nullptr;
    GTlsCertificateFlags errors{};
    if (!webkit_web_view_get_tls_info(view, &presented, &errors)) return;  // not https
    if (!presented || !g_tls_certificate_is_same(presented, self->certificate_)) {
      // Ends the page before it can finish loading (stopping the load would let a small page
      // finish all the same); the sign-in then never completes and the test fails.
      webkit_web_view_terminate_web_process(view);
    }
  }

  // The proxy's certificate, from --trusted-certificate (null without one).
  static GTlsCertificate* test_certificate() {
    const std::string path = option("--trusted-certificate");
    if (path.empty()) return nullptr;
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path.c_str(), &error);
    if (!certificate) {
      g_printerr("test certificate %s: %s\n", path.c_str(), error->message);
      g_error_free(error);
    }
    return certificate;
  }

  GTlsCertificate* certificate_ = nullptr;  // kept for the program's life
  std::function<WebKitWebView*(const std::string&)> view_of_;
};

}  // namespace

void take_arguments(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool taken = false;
    for (const char* name : kOptions) {
      std::string prefix = std::string(name) + "=";
      if (arg.substr(0, prefix.size()) == prefix) {
        options()[name] = std::string(arg.substr(prefix.size()));
        taken = true;
      }
    }
    if (!taken) argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
}

void configure(shell::ShellSettings& settings) { settings.web_view_hooks = std::make_shared<AutomationHooks>(); }

void configure(app::Application& application) {
  auto set = [](const char* name, std::string& field) { field = option(name, field); };
  set("--maker-base-url", application.maker.base_url);
  set("--tenant-host", application.maker.tenant_host);
  set("--wechat-mp-host", application.maker.wechat_mp_host);
  set("--wechat-open-host", application.maker.wechat_open_host);
}

}  // namespace test_program
