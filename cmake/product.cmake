# One generated header with what project() says of the product: its name as the user sees it,
# the program's name, the application identifier and the version. Included as "base/product.hpp".
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/base/product.hpp CONTENT
"#pragma once
// Generated from project() in CMakeLists.txt by cmake/product.cmake; do not edit.
#include <string_view>

namespace base::product {

inline constexpr std::string_view kName = \"${PROJECT_DESCRIPTION}\";
inline constexpr std::string_view kProgram = \"${PROJECT_NAME}\";
// Names the data directory ($XDG_DATA_HOME/<identifier>) and the keyring service.
inline constexpr std::string_view kIdentifier = \"${STALLHAND_IDENTIFIER}\";
inline constexpr std::string_view kVersion = \"${PROJECT_VERSION}\";

}  // namespace base::product
")
