/*
 * Keeps the action table in two stores: exact names in a hash map that owns its keys, and prefix
 * rows in a vector kept longest first. Both `add` overloads wrap each row in an Entry that holds
 * one of the two handler kinds and pass it to `put`. `put` replaces an earlier row of the same
 * name and kind. `find` tries the exact map before it scans the prefixes.
 */
#include "core/action.hpp"

#include <algorithm>

namespace action {

void Table::add(std::span<const Row> rows, Handler handler) {
  for (const Row& row : rows) put(Entry{row, handler, {}});
}

void Table::add(std::span<const Row> rows, AsyncHandler handler) {
  for (const Row& row : rows) put(Entry{row, {}, handler});
}

void Table::put(Entry entry) {
  // The row is copied first because `entry` is moved away below. The name still points at the
  // module's constant text.
  const Row row = entry.row;
  if (!row.prefix) {
    // An exact row with an existing name overwrites it, flags and handler alike.
    exact_.insert_or_assign(std::string(row.name), std::move(entry));
    return;
  }
  auto same = std::find_if(prefixes_.begin(), prefixes_.end(),
                           [&](const Entry& e) { return e.row.name == row.name; });
  // A replaced prefix keeps its place, since its length and so its sort position are unchanged.
  if (same != prefixes_.end()) {
    *same = std::move(entry);
    return;
  }
  prefixes_.push_back(std::move(entry));
  // Longest first, so the first prefix an action begins with is the most specific one.
  std::stable_sort(prefixes_.begin(), prefixes_.end(), [](const Entry& a, const Entry& b) {
    return a.row.name.size() > b.row.name.size();
  });
}

const Entry* Table::find(std::string_view action) const {
  // An exact row wins even over a longer matching prefix. The transparent hash lets the
  // string_view be looked up without building a string.
  if (auto it = exact_.find(action); it != exact_.end()) return &it->second;
  for (const Entry& e : prefixes_) {
    if (action.starts_with(e.row.name)) return &e;
  }
  return nullptr;
}

const Entry* Table::find_prefix(std::string_view name) const {
  for (const Entry& e : prefixes_) {
    if (e.row.name == name) return &e;
  }
  return nullptr;
}

std::vector<const Entry*> Table::entries() const {
  std::vector<const Entry*> out;
  out.reserve(exact_.size() + prefixes_.size());
  // Exact rows come out in the map's unspecified order.
  for (const auto& [name, entry] : exact_) out.push_back(&entry);
  for (const Entry& e : prefixes_) out.push_back(&e);
  return out;
}

}  // namespace action
