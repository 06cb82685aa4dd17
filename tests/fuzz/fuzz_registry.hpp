#pragma once
// The replay program's view of the targets linked into it.
#include <map>
#include <string>

#include "fuzz.hpp"

namespace fuzz {

std::map<std::string, Target>& registry();
// The file being replayed, named when a rule breaks.
std::string& current_input();

}  // namespace fuzz
