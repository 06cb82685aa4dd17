// The window tests' script call into a page (webkit.hooks.hpp).
#include "shell/webkit.hooks.hpp"

#include <initializer_list>
#include <memory>
#include <utility>

#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

// A floating dictionary of text arguments for a JavaScript function, sunk into an owner.
VariantRef text_arguments(std::initializer_list<std::pair<const char*, const std::string*>> args) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [name, value] : args) g_variant_dict_insert(&dict, name, "s", value->c_str());
  return VariantRef(g_variant_ref_sink(g_variant_dict_end(&dict)));
}

}  // namespace

base::Result<base::json> call_function(GtkShell& shell, const std::string& label, const std::string& body,
                                       const base::json& args) {
  BASE_ASSIGN_OR_RETURN(std::string args_text, base::dump(args));
  std::string wrapped = "const args = JSON.parse(argsJson);\n" + body;
  using Outcome = base::Result<base::json>;
  GtkShell::Impl* impl = shell.impl_.get();
  auto outcome = impl->await<Outcome>([impl, label, wrapped, args_text](std::function<void(Outcome)> done) {
    assert_main_thread();
    WindowRecord* record = impl->find(label);
    if (record == nullptr) {
      done(base::fail("窗口不存在"));
      return;
    }
    VariantRef arguments = text_arguments({{"argsJson", &args_text}});
    auto* callback = new std::function<void(Outcome)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        record->view, wrapped.c_str(), -1, arguments.get(), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Outcome)>> cb(static_cast<std::function<void(Outcome)>*>(data));
          ErrorSlot error;
          ObjectRef<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (error) {
            // A test's own script failed: its message is the test's business.
            (*cb)(base::fail(error.get()->message ? error.get()->message : "script failed"));
            return;
          }
          TextRef json_text(jsc_value_to_json(value.get(), 0));
          if (!json_text) {
            (*cb)(base::json(nullptr));  // undefined
            return;
          }
          (*cb)(base::parse(json_text.get()));
        },
        callback);
  });
  if (!outcome) return base::fail("窗口外壳已停止");
  return std::move(*outcome);
}

}  // namespace shell
