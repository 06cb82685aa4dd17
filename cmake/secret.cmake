# The keyring test runs the shell's libsecret store against a real Secret Service. The test binary
# itself is made by the test loop of the main file (tests/keyring/ gives `test_keyring`, label
# `keyring`); this adds the shell source and libsecret to it once the loop has run, so libsecret
# stays out of the core library and of every other test.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

function(stallhand_wire_keyring_test)
  if(TARGET test_keyring)
    target_sources(test_keyring PRIVATE ${CMAKE_SOURCE_DIR}/src/shell/libsecret_store.cpp)
    target_link_libraries(test_keyring PRIVATE PkgConfig::LIBSECRET)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL stallhand_wire_keyring_test)
