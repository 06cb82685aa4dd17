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
                                    "--wechat-open-host"};

// Kept for the page's life from the first script that runs in it, before any of the page's own.
constexpr const char* kViolationRecorder = R"JS(
(() => {
  const seen = [];
  Object.defineProperty(window, '__e2eViolations', { value: seen });
  document.addEventListener('securitypolicyviolation', (event) => {
    seen.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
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
    // Every host but loopback goes to a proxy on a loopback port where nothing listens.
    static const char* const kLoopback[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", kLoopback);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  bool controlled_by_automation() const override { return true; }

  void view_made(WebKitWebView*, WebKitUserContentManager* content) override {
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
  auto set = [](const char* name, std::string& field) {
    if (auto it = options().find(name); it != options().end()) field = it->second;
  };
  set("--maker-base-url", application.maker.base_url);
  set("--tenant-host", application.maker.tenant_host);
  set("--wechat-mp-host", application.maker.wechat_mp_host);
  set("--wechat-open-host", application.maker.wechat_open_host);
}

}  // namespace test_program
