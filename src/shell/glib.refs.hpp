#pragma once
// Owners of GLib references, for every file of the shell: each small type gives back what it
// holds with the matching GLib call when it goes out of scope, so no early return forgets an
// unref, and ownership is written in the type rather than in a comment. The thread checks of the
// shell, and its one hand-off to the main loop, live here too.
#include <glib-object.h>

#include <cassert>
#include <functional>
#include <memory>
#include <thread>

namespace shell {

// Releases with `Free` (g_object_unref, g_variant_unref, g_free, webkit_user_script_unref, ...).
template <auto Free>
struct Release {
  template <class T>
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};

// A pointer that owns one reference and releases it with `Free`.
template <class T, auto Free>
using Ref = std::unique_ptr<T, Release<Free>>;

// A GObject (or GInterface) reference.
template <class T>
using ObjectRef = Ref<T, g_object_unref>;

using VariantRef = Ref<GVariant, g_variant_unref>;
using BytesRef = Ref<GBytes, g_bytes_unref>;
using HashTableRef = Ref<GHashTable, g_hash_table_unref>;
using MainContextRef = Ref<GMainContext, g_main_context_unref>;
using TextRef = Ref<gchar, g_free>;  // a string GLib allocated for us

// Takes a new reference for an owner (for objects handed to us without one).
template <class T>
ObjectRef<T> add_ref(T* object) {
  return ObjectRef<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// The out-parameter of a call that may fail: the error (if any) is freed with the slot. Its
// message is never shown: it may quote a cookie, a secret or a page.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error_); }

  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A list of GObjects owned together with the list itself.
class ObjectList {
 public:
  explicit ObjectList(GList* list = nullptr) : list_(list) {}
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  ~ObjectList() { g_list_free_full(list_, g_object_unref); }

  GList* get() const { return list_; }
  GList** out() { return &list_; }

 private:
  GList* list_ = nullptr;
};

// The thread GTK was initialised on. Every function that touches GTK, WebKit or a window record
// runs there and says so; debug builds stop at the first one called elsewhere.
inline std::thread::id main_thread_id;
inline void set_main_thread(std::thread::id id) { main_thread_id = id; }
inline bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }
inline void assert_main_thread() { assert(on_main_thread() && "shell: main-thread function called elsewhere"); }

// Queues `fn` on the main loop without waiting, from any thread. Always a source of its own, also
// on the main thread: callers rely on `fn` running later, outside the signal handler they are in.
inline void post_to_main(std::function<void()> fn) {
  Ref<GSource, g_source_unref> source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        assert_main_thread();
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), nullptr);
}

}  // namespace shell
