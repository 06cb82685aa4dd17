# Embeds the demo seed document into the core library. The document is read at configure time
# (re-run whenever it changes), checked for its outer shape, and written out as a byte array so
# no file has to ship beside the binary.
set(DEMO_SEED_JSON ${CMAKE_SOURCE_DIR}/src/store/demo/seed.json)
set(DEMO_SEED_CPP ${CMAKE_BINARY_DIR}/generated/store/demo_seed_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DEMO_SEED_JSON})

file(READ ${DEMO_SEED_JSON} demo_seed_text)
# A broken document fails the build here rather than at the first start of the application.
string(JSON demo_seed_type ERROR_VARIABLE demo_seed_error TYPE "${demo_seed_text}")
if(demo_seed_error OR NOT demo_seed_type STREQUAL "OBJECT")
  message(FATAL_ERROR "seed.json is not a JSON object: ${demo_seed_error}")
endif()
string(JSON demo_seed_keys LENGTH "${demo_seed_text}")
math(EXPR demo_seed_last "${demo_seed_keys} - 1")
foreach(i RANGE ${demo_seed_last})
  string(JSON demo_key MEMBER "${demo_seed_text}" ${i})
  string(JSON demo_kind_type TYPE "${demo_seed_text}" ${demo_key})
  if(NOT demo_kind_type STREQUAL "ARRAY")
    message(FATAL_ERROR "seed.json: ${demo_key} is not an array")
  endif()
endforeach()

file(READ ${DEMO_SEED_JSON} demo_seed_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," demo_seed_bytes "${demo_seed_hex}")
file(CONFIGURE OUTPUT ${DEMO_SEED_CPP} CONTENT
"// Generated from src/store/demo/seed.json by cmake/demo.cmake; do not edit.
#include <string_view>

namespace store {
namespace {
constexpr unsigned char kDemoSeed[] = {@demo_seed_bytes@};
}  // namespace

std::string_view demo_seed_document() {
  return {reinterpret_cast<const char*>(kDemoSeed), sizeof kDemoSeed};
}

}  // namespace store
" @ONLY)
target_sources(stallhand_core PRIVATE ${DEMO_SEED_CPP})
