#pragma once
// The action table: every action the page may send through `request` is one row, with all the
// router knows of it apart from its handler: whether it passes the sign-in gate without a product
// session, whether it is a live marketplace action, whether a success stays quiet (no
// `workspace-changed`) or nudges no backup, and the operation event it is recorded under.
//
// A module contributes its rows together with the handler that answers them when it is registered
// at start-up; modules of every rank see this header, none of them needs the router's. The router
// looks an action up here: its exact row, else the row of the longest prefix it begins with (the
// local dispatcher holds the empty prefix, so every action has a row). A row registered without a
// handler belongs to a module this build does not have; the router answers it as an unknown
// action. HACKING.md, "Adding an action", says how a row is added and how a module takes over the
// rows kept for it.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace windows {

// The account (and optionally the conversation) a detached chat window is bound to.
struct WindowContext {
  std::string accountId;
  std::string sessionId;  // empty for a whole-account window

  bool operator==(const WindowContext&) const = default;
};

}  // namespace windows

namespace action {

// The answers of the two dispatchers for an action they do not know; also the answer for a row
// whose module is not registered.
inline constexpr const char* kUnknownLocal = "未知本地操作";
inline constexpr const char* kUnknownService = "未知操作";

// Rows are constant data of the module that owns them; their texts must live as long as the
// table (string literals, as in every `kRows` array).
struct Row {
  std::string_view name;  // the action, or the leading bytes of actions when `prefix`
  bool prefix = false;
  bool open = false;       // passes the sign-in gate without a product session
  bool executor = false;   // a live marketplace action of the executor
  bool quiet = false;      // a success emits no `workspace-changed`
  bool no_backup = false;  // a success nudges no backup
  std::string_view event{};  // the operation event recorded for it; empty: none
};

// One request as a handler sees it, after the router's checks.
struct Call {
  std::string_view action;
  const base::json& payload;
  std::string_view caller;                               // the calling window's label
  const std::optional<windows::WindowContext>& context;  // none in the main window
};

// What a handler answers. `ended` marks one of the router's own refusals inside an arm, and an
// arm's answer that ends the request: no operation event, no `workspace-changed`, no nudge.
struct Outcome {
  Outcome(base::Result<base::json> r, bool ends = false) : result(std::move(r)), ended(ends) {}
  Outcome(base::Error e) : result(std::move(e)) {}
  Outcome(base::json value) : result(std::move(value)) {}
  base::Result<base::json> result;
  bool ended = false;
};

inline Outcome ended(base::Result<base::json> result) { return Outcome(std::move(result), true); }

using Handler = std::function<Outcome(const Call&)>;

// A handler that answers later through `done`, on whichever thread finishes the action: one that
// waits for a lock without holding a thread meanwhile. What the call it is given refers to
// (action, payload, caller, context) stays valid until `done` has been called, the Call object
// itself only during the handler (copy it to keep it); `done` is called exactly once.
using Done = std::function<void(Outcome)>;
using AsyncHandler = std::function<void(const Call&, Done done)>;

struct Entry {
  Row row;
  Handler handler;     // empty (and `async` empty): the row's module is not registered
  AsyncHandler async;  // set instead of `handler` for a row answered later

  bool registered() const { return handler || async; }

  // What the router answers while `handler` is empty.
  const char* unknown() const { return row.executor ? kUnknownService : kUnknownLocal; }
};

class Table {
 public:
  // Registers rows with the handler that answers them all (none: kept for a module this build
  // does not have). A row of the same name and kind replaces the one registered before, flags and
  // handler: that is how a module takes over the rows kept for it.
  void add(std::span<const Row> rows, Handler handler = {});
  // The same for rows answered later (see AsyncHandler).
  void add(std::span<const Row> rows, AsyncHandler handler);

  // The action's exact row, else the row of the longest prefix it begins with; nullptr when none
  // matches (a table without the local dispatcher's empty prefix).
  const Entry* find(std::string_view action) const;

  // The row of the empty prefix: the local dispatcher, which the router's own arms hand the
  // local part of their work to. nullptr before its rows are registered.
  const Entry* local() const { return find_prefix(""); }

  // Every registered row, exact rows first; for tests and tools.
  std::vector<const Entry*> entries() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const Entry* find_prefix(std::string_view name) const;
  void put(Entry entry);

  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> exact_;
  std::vector<Entry> prefixes_;  // longest first
};

}  // namespace action
