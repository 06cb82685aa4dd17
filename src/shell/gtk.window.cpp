// Windows of the GTK shell: creation from a WindowSpec, the main-thread hand-off, the event loop, and
// the window operations of platform::Shell.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/window_size.hpp"
#include "shell/gtk.internal.hpp"
#include "shell/webkit.hooks.hpp"
#include "shell/webkit.scheme.hpp"

namespace shell {
namespace {

// How often WebKit measures a web process's memory to decide whether to free some (its default
// is every 30 s).
constexpr double kMemoryPollSeconds = 300;

// A directory only the user may enter: created with mode 0700 (parents as usual), narrowed to
// 0700 when it exists.
bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::chmod(dir.c_str(), 0700) == 0;
}

// Takes the group and other bits off every file and folder below `dir` that earlier runs left
// with them (symbolic links are left alone, never followed). Failures are skipped: the folder
// itself is 0700 already.
void narrow_tree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  constexpr fs::perms kWide = fs::perms::group_all | fs::perms::others_all;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code skipped;
    const fs::file_status status = it->symlink_status(skipped);
    if (skipped || fs::is_symlink(status) || (status.permissions() & kWide) == fs::perms::none) continue;
    fs::permissions(it->path(), kWide, fs::perm_options::remove, skipped);
  }
}

// What WebKit writes in the web views' folders (cookies, local storage, caches) is owner-only too,
// so that a copy of the folder keeps no world-readable bits. WebKit's network process writes all
// of it, and its files get their bits from the mask that process inherits when it starts: while
// this holds, the process's mask is 077, and the network process is started under it (asking the
// cookie manager anything starts it within the call; the answer itself is not needed). The mask
// goes back with it, so that the programs the app starts and the files it writes elsewhere (a
// template in Downloads) get the user's usual bits.
class StorageProcessStart {
 public:
  StorageProcessStart() : mask_(::umask(077)) {}
  ~StorageProcessStart() { ::umask(mask_); }
  StorageProcessStart(const StorageProcessStart&) = delete;
  StorageProcessStart& operator=(const StorageProcessStart&) = delete;

  static void start(WebKitWebContext* context) {
    webkit_cookie_manager_get_accept_policy(
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context)),
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          (void)webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        },
        nullptr);
  }

 private:
  mode_t mask_;
};

// Every navigation the web view is about to make passes the window's filter; pages never open
// windows of their own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (record->window_spec.new_window_handler) record->window_spec.new_window_handler(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (record->window_spec.navigation_filter && record->window_spec.navigation_filter(url)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A page asking for a window past the policy (should it ever get here) gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (record->window_spec.new_window_handler) record->window_spec.new_window_handler(uri ? uri : "");
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* record = static_cast<WindowRecord*>(data);
  if (!record->window_spec.on_load_finished) return;
  const char* uri = webkit_web_view_get_uri(view);
  record->window_spec.on_load_finished(uri ? uri : "");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  return record->impl->bridge->ask_to_close(record->label) ? TRUE : FALSE;
}

// The monitor a new window most likely lands on before the system has placed it: the primary one,
// else the first.
GdkMonitor* likely_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

platform::Size work_area_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

platform::Size fitted_size(const platform::WindowSpec& window, platform::Size work_area,
                           platform::Size frame = {}) {
  return platform::fit_to_work_area({window.width, window.height}, {window.min_width, window.min_height},
                                    work_area, frame);
}

// Once placed, the window knows its monitor and its frame: narrowed again if the title bar and
// borders would push it past the work area. Only ever smaller than it opened.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window);
  const platform::Size fitted = fitted_size(record->window_spec, work_area_of(monitor),
                                            {std::max(frame.width - width, 0),
                                             std::max(frame.height - height, 0)});
  if (fitted.width < width || fitted.height < height) {
    gtk_window_resize(GTK_WINDOW(widget), std::min(fitted.width, width),
                      std::min(fitted.height, height));
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  record->impl->window_destroyed(record);
}

}  // namespace

bool GtkShell::Impl::run_on_main(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    bool abandoned = false;
  };
  auto state = std::make_shared<State>();
  // `fn` refers to the caller's frame: it runs only while the caller still waits.
  const std::function<void()>* job = &fn;
  post_to_main([state, job] {
    {
      std::lock_guard lock(state->mutex);
      if (state->abandoned) return;
      state->started = true;
    }
    (*job)();
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
    }
    state->cv.notify_all();
  });
  std::unique_lock lock(state->mutex);
  while (!state->done) {
    state->cv.wait_for(lock, std::chrono::milliseconds(50));
    if (!state->done && !state->started && stopped()) {
      state->abandoned = true;
      return false;
    }
  }
  return true;
}

WebKitWebView* GtkShell::Impl::app_view() {
  assert_main_thread();
  for (const auto& [label, record] : windows) {
    if (record->bridge && !record->window_spec.private_data) return record->view;
  }
  return nullptr;
}

void GtkShell::Impl::window_destroyed(WindowRecord* record) {
  assert_main_thread();
  auto it = windows.find(record->label);
  if (it == windows.end() || it->second.get() != record) return;
  std::unique_ptr<WindowRecord> owned = std::move(it->second);
  windows.erase(it);
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->window, owned.get());
  bridge->remove(owned->label, owned->view);
  owned->content.reset();
  if (owned->window_spec.on_destroyed) owned->window_spec.on_destroyed();
  if (windows.empty() && running) gtk_main_quit();
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  {
    std::lock_guard lock(impl_->stop->mutex);
    impl_->stop->stopped = true;
  }
  impl_->running = false;
  while (!impl_->windows.empty()) {
    gtk_widget_destroy(impl_->windows.begin()->second->window);
  }
}

base::Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellSettings settings, int* argc,
                                                         char*** argv) {
  g_set_prgname(settings.program_name.c_str());
  g_set_application_name(settings.application_name.c_str());
  if (!gtk_init_check(argc, argv)) {
    const char* display = gdk_get_display_arg_name();
    std::string name = display ? display : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return base::fail("无法连接图形界面" + (name.empty() ? std::string() : "（" + name + "）"));
  }
  auto impl = std::make_unique<Impl>();
  set_main_thread(std::this_thread::get_id());
  // Asked beside the rest of the start (it loads the GL driver); the first interface window waits
  // for the answer.
  impl->software_gl = std::make_unique<SoftwareGlProbe>(gdk_display_get_default());

  // The interface's website data and cache stay inside the owner-only data directory, made so
  // before WebKit writes anything there.
  BASE_ASSIGN_OR_RETURN(std::filesystem::path data, GtkShell::data_dir_of(settings.identifier));
  const std::filesystem::path web_data = platform::web_data_directory(data);
  const std::filesystem::path web_cache = platform::web_cache_directory(data);
  if (!make_private_dir(data) || !make_private_dir(web_data) || !make_private_dir(web_cache)) {
    return base::fail("无法创建本机数据目录");
  }
  // Files of earlier runs are narrowed once here, before WebKit opens them.
  narrow_tree(web_data);
  narrow_tree(web_cache);
  // Earlier releases kept the cache in the user's cache directory, readable by all.
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::path(g_get_user_cache_dir()) / settings.identifier / "webview", ignored);
  std::filesystem::remove(std::filesystem::path(g_get_user_cache_dir()) / settings.identifier,
                          ignored);

  // From here until the network process runs, whatever of the context's set-up might start it.
  const StorageProcessStart owner_only;
  ObjectRef<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  // WebKit measures each web process's memory every 30 s by default, reading the whole of its
  // /proc/self/smaps: with the workspace held in the page that costs more than everything else an
  // idle window does. The interface's memory is the workspace, which changes slowly, so it is
  // measured every few minutes.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  impl->context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                      data_manager.get(), "memory-pressure-settings", memory,
                                                      nullptr)));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(impl->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const gchar* const languages[] = {settings.web_language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(impl->context.get(), languages);
  impl->settings = std::move(settings);
  Impl* raw = impl.get();
  auto view_of = [raw](const std::string& label) {
    WindowRecord* record = raw->find(label);
    return record ? record->view : nullptr;
  };
  impl->bridge = std::make_unique<PageBridge>(view_of, impl->settings.answer_fetch_limit);
  register_app_scheme(impl->context.get(), &impl->settings.app_scheme);
  impl->bridge->serve(impl->context.get());
  if (impl->settings.web_view_hooks) impl->settings.web_view_hooks->context_made(impl->context.get(), view_of);
  StorageProcessStart::start(impl->context.get());
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

void GtkShell::set_invoke_handler(platform::InvokeHandler handler) {
  impl_->bridge->set_invoke_handler(std::move(handler));
}

void GtkShell::run() {
  if (!impl_->windows.empty()) {
    impl_->running = true;
    gtk_main();
    impl_->running = false;
  }
  std::lock_guard lock(impl_->stop->mutex);
  impl_->stop->stopped = true;
}

void GtkShell::quit() {
  impl_->run_on_main([this] {
    if (impl_->running) gtk_main_quit();
  });
}

bool GtkShell::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A periodic wake-up so that a condition set by another thread is seen without an event.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

bool GtkShell::run_on_main(std::function<void()> fn) { return impl_->run_on_main(fn); }

base::Result<std::filesystem::path> GtkShell::data_dir_of(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return platform::data_directory(xdg ? xdg : "", g_get_home_dir(), identifier);
}

base::Result<std::filesystem::path> GtkShell::app_data_dir() {
  return data_dir_of(impl_->settings.identifier);
}

base::Result<std::filesystem::path> GtkShell::downloads_dir() {
  std::optional<std::filesystem::path> dir;
  impl_->run_on_main([&] {
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (d != nullptr && *d != '\0') dir = std::filesystem::path(d);
  });
  if (!dir) return base::fail("无法找到下载文件夹");
  return *dir;
}

base::Status GtkShell::build_window(platform::WindowSpec window_spec) {
  base::Status result = base::fail("无法创建窗口");
  bool ran = impl_->run_on_main([&] {
    if (impl_->find(window_spec.label)) {
      result = base::fail("窗口已存在");
      return;
    }
    auto record = std::make_unique<WindowRecord>();
    WindowRecord* r = record.get();
    r->impl = impl_.get();
    r->label = window_spec.label;
    r->bridge = window_spec.bridge;
    r->content.reset(webkit_user_content_manager_new());
    const auto& hooks = impl_->settings.web_view_hooks;
    // The view's settings go in as it is made: one changed on a view already made is sent on to
    // its web process, and a compositing change there held up the page of a related view.
    const bool interface_window = window_spec.bridge && !window_spec.private_data;
    ObjectRef<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(web_settings.get(), FALSE);
    // Our own pages, whose drawing we know, skip compositing where it would run in software;
    // outside pages keep WebKit's choice, whatever they may draw.
    if (interface_window && impl_->software_gl->answer()) {
      webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // A window of the embedded interface shares the web process of one already open, which also
    // gives it the web context, the data store and the automation flag: its page starts at once
    // instead of after a process start of its own (seconds on a loaded machine). Private windows,
    // which show outside pages, always get a process of their own, and a data store of their own
    // that is never written to disk.
    if (WebKitWebView* related = interface_window ? impl_->app_view() : nullptr) {
      r->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             r->content.get(), "settings", web_settings.get(), nullptr));
    } else {
      r->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(),
                                             "user-content-manager", r->content.get(), "is-ephemeral",
                                             window_spec.private_data ? TRUE : FALSE,
                                             "is-controlled-by-automation",
                                             hooks && hooks->controlled_by_automation() ? TRUE : FALSE,
                                             "settings", web_settings.get(), nullptr));
    }
    if (hooks) hooks->view_made(r->view, r->content.get());
    if (r->bridge) impl_->bridge->install(r->label, r->view, r->content.get());
    if (window_spec.background) {
      GdkRGBA color{window_spec.background->red / 255.0, window_spec.background->green / 255.0,
                    window_spec.background->blue / 255.0, window_spec.background->alpha / 255.0};
      webkit_web_view_set_background_color(r->view, &color);
    }
    r->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(r->window), window_spec.title.c_str());
    const platform::Size size = window_spec.fit_work_area
                                    ? fitted_size(window_spec, work_area_of(likely_monitor()))
                                    : platform::Size{window_spec.width, window_spec.height};
    gtk_window_set_default_size(GTK_WINDOW(r->window), size.width, size.height);
    if (window_spec.min_width > 0 || window_spec.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = window_spec.min_width;
      geometry.min_height = window_spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(r->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (!window_spec.resizable) {
      // A window the user cannot resize takes its size from what its content asks for.
      gtk_widget_set_size_request(GTK_WIDGET(r->view), window_spec.width, window_spec.height);
      gtk_window_set_resizable(GTK_WINDOW(r->window), FALSE);
    }
    if (window_spec.center) gtk_window_set_position(GTK_WINDOW(r->window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(r->window), GTK_WIDGET(r->view));

    r->window_spec = std::move(window_spec);
    g_signal_connect(r->view, "decide-policy", G_CALLBACK(on_decide_policy), r);
    g_signal_connect(r->view, "create", G_CALLBACK(on_create), r);
    // Outside pages come over the network, where a proxy may hold the connection without a word;
    // the interface's own pages come from the app scheme and need no limit.
    show_load_failures(r->view, r->window_spec.private_data
                                    ? std::optional(impl_->settings.private_page_wait)
                                    : std::nullopt);
    if (r->window_spec.on_load_finished) {
      g_signal_connect(r->view, "load-changed", G_CALLBACK(on_load_changed), r);
    }
    g_signal_connect(r->window, "delete-event", G_CALLBACK(on_delete), r);
    if (r->window_spec.fit_work_area) {
      g_signal_connect(r->window, "map-event", G_CALLBACK(on_first_map), r);
    }
    g_signal_connect(r->window, "destroy", G_CALLBACK(on_destroy), r);
    impl_->windows.emplace(r->label, std::move(record));

    gtk_widget_show_all(r->window);
    webkit_web_view_load_uri(r->view, r->window_spec.url.c_str());
    result = base::ok();
  });
  if (!ran) return base::fail("无法创建窗口");
  return result;
}

base::Status GtkShell::emit_json(std::string_view event, std::string payload_json) {
  std::string name(event);
  if (!impl_->run_on_main([&] { impl_->bridge->emit(name, payload_json); })) {
    return base::fail("事件发送失败");
  }
  return base::ok();
}

base::Status GtkShell::emit_json_to(const std::string& label, std::string_view event, std::string payload_json) {
  std::string name(event);
  if (!impl_->run_on_main([&] { impl_->bridge->emit(name, payload_json, &label); })) {
    return base::fail("事件发送失败");
  }
  return base::ok();
}

bool GtkShell::exists(const std::string& label) {
  bool found = false;
  impl_->run_on_main([&] { found = impl_->find(label) != nullptr; });
  return found;
}

std::vector<std::string> GtkShell::labels() {
  std::vector<std::string> out;
  impl_->run_on_main([&] {
    for (const auto& [label, record] : impl_->windows) out.push_back(label);
  });
  return out;
}

namespace {

// Runs a window operation on the main thread; fails when the window is not there.
base::Status window_op(GtkShell::Impl& impl, const std::string& label,
                       const std::function<void(WindowRecord&)>& op) {
  bool found = false;
  bool ran = impl.run_on_main([&] {
    if (WindowRecord* r = impl.find(label)) {
      found = true;
      op(*r);
    }
  });
  if (!ran || !found) return base::fail("窗口不存在");
  return base::ok();
}

}  // namespace

base::Status GtkShell::focus(const std::string& label) {
  return window_op(*impl_, label, [](WindowRecord& r) { gtk_window_present(GTK_WINDOW(r.window)); });
}

base::Status GtkShell::unminimize(const std::string& label) {
  return window_op(*impl_, label, [](WindowRecord& r) { gtk_window_deiconify(GTK_WINDOW(r.window)); });
}

base::Status GtkShell::hide(const std::string& label) {
  return window_op(*impl_, label, [](WindowRecord& r) { gtk_widget_hide(r.window); });
}

base::Status GtkShell::close(const std::string& label) {
  return window_op(*impl_, label, [](WindowRecord& r) { gtk_window_close(GTK_WINDOW(r.window)); });
}

base::Status GtkShell::destroy(const std::string& label) {
  return window_op(*impl_, label, [](WindowRecord& r) { gtk_widget_destroy(r.window); });
}

base::Status GtkShell::navigate(const std::string& label, const std::string& url) {
  return window_op(*impl_, label,
                   [&url](WindowRecord& r) { webkit_web_view_load_uri(r.view, url.c_str()); });
}

base::Result<std::string> GtkShell::page_url(const std::string& label) {
  std::string url;
  BASE_TRY(window_op(*impl_, label, [&url](WindowRecord& r) {
    const char* uri = webkit_web_view_get_uri(r.view);
    url = uri ? uri : "";
  }));
  return url;
}

std::pair<int, int> GtkShell::inner_size(const std::string& label) {
  std::pair<int, int> size{0, 0};
  (void)window_op(*impl_, label, [&size](WindowRecord& r) {
    gtk_window_get_size(GTK_WINDOW(r.window), &size.first, &size.second);
  });
  return size;
}

void GtkShell::resize(const std::string& label, int width, int height) {
  (void)window_op(*impl_, label, [=](WindowRecord& r) {
    gtk_window_resize(GTK_WINDOW(r.window), width, height);
  });
}

std::string GtkShell::title(const std::string& label) {
  std::string text;
  (void)window_op(*impl_, label, [&text](WindowRecord& r) {
    const char* t = gtk_window_get_title(GTK_WINDOW(r.window));
    text = t ? t : "";
  });
  return text;
}

bool GtkShell::resizable(const std::string& label) {
  bool value = false;
  (void)window_op(*impl_, label, [&value](WindowRecord& r) {
    value = gtk_window_get_resizable(GTK_WINDOW(r.window)) == TRUE;
  });
  return value;
}

bool GtkShell::ephemeral(const std::string& label) {
  bool value = false;
  (void)window_op(*impl_, label, [&value](WindowRecord& r) {
    value = webkit_web_view_is_ephemeral(r.view) == TRUE;
  });
  return value;
}

}  // namespace shell
