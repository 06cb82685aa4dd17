# Embeds the web interface (every file of public/) into stallhand_core: a host tool compresses
# each file with Brotli into one blob, computes the scripts' SHA-256 digests for the
# content-security policy, and writes the table that the app scheme serves from.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

file(GLOB_RECURSE PUBLIC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/public/*)
# A file that changes only when the set of files changes, so that a removed file re-embeds too.
set(ASSETS_LIST ${CMAKE_BINARY_DIR}/generated/assets.list)
file(CONFIGURE OUTPUT ${ASSETS_LIST} CONTENT "${PUBLIC_FILES}")

set(ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets.gen.cpp)
set(ASSETS_BLOB ${CMAKE_BINARY_DIR}/generated/assets.blob)
add_custom_command(
  OUTPUT ${ASSETS_CPP} ${ASSETS_BLOB}
  COMMAND embed_assets ${CMAKE_SOURCE_DIR}/public ${ASSETS_CPP} ${ASSETS_BLOB} stallhand_assets
  DEPENDS embed_assets ${PUBLIC_FILES} ${ASSETS_LIST}
  COMMENT "Embedding the web interface"
  VERBATIM)
set_source_files_properties(${ASSETS_CPP} PROPERTIES OBJECT_DEPENDS ${ASSETS_BLOB})
target_sources(stallhand_core PRIVATE ${ASSETS_CPP})

# Where tests find the source tree (to compare the embedded files with public/) and the generator.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/build_paths.hpp CONTENT
"#pragma once
#define STALLHAND_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"
#define STALLHAND_EMBED_TOOL \"$<TARGET_FILE:embed_assets>\"
")
