#pragma once
// What the whole lists of a connection found of the bodies they copied, so that an unchanged body
// is copied again without being read again (store::append_record_list).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The rows of each kind whose body a whole list found in the stored form (store::in_stored_form):
// each row's rowid and change number then, in rowid order, for the history
// (RecordClock::generation) they were read in. A record's text is written only under a new number
// (every writer's write is numbered anew, store/changes.hpp), so a row listed again under the same
// number in the same history holds the same text. Kept with the connection (store::Database) and
// used under the store lock.
struct StoredForms {
  struct Row {
    std::int64_t rowid = 0;
    std::int64_t change = 0;
  };
  std::string generation;
  std::map<std::string, std::vector<Row>, std::less<>> kinds;

  // Forgets every row when `history` is not the one they were read in.
  void use_history(std::string_view history) {
    if (generation == history) return;
    kinds.clear();
    generation = std::string(history);
  }
};

}  // namespace store
