# Web interface tests (label `web`): pure modules under `node --test`; pages in Debian's Chromium
# through playwright-core, loaded from tests/web/'s asset server, which serves the asset table
# this build embedded with the real content-security policy. The npm packages come from
# web/package-lock.json (scripts/setup installs them).
find_program(NODE_PROGRAM node REQUIRED)
set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)

add_executable(web_asset_server ${CMAKE_SOURCE_DIR}/tests/web/asset_server.cpp)
target_link_libraries(web_asset_server PRIVATE stallhand_fakes)

add_test(NAME web.unit COMMAND ${NODE_PROGRAM} --test ${WEB_DIR}/test/unit/)
# The committed vendor bundles are what the locked packages build, byte for byte.
add_test(NAME web.vendor COMMAND ${NODE_PROGRAM} ${WEB_DIR}/test/vendor-check.mjs)
add_test(NAME web.pages
         COMMAND ${NODE_PROGRAM} --test --test-concurrency=3 ${WEB_DIR}/test/pages/)
set_tests_properties(web.pages PROPERTIES PROCESSORS 3)
set_tests_properties(web.unit web.vendor web.pages PROPERTIES LABELS web TIMEOUT 240)

# The core's answers for the page tests: the recorder replays web/test/scenarios/ through the
# real router and writes the answers into the build tree before the page tests run.
add_executable(web_recorder ${CMAKE_SOURCE_DIR}/tests/web/recorder.cpp)
target_link_libraries(web_recorder PRIVATE stallhand_fakes)
set(WEB_ANSWERS ${CMAKE_BINARY_DIR}/web-answers)
add_test(NAME web.record
         COMMAND web_recorder ${WEB_DIR}/test/scenarios ${WEB_ANSWERS})
set_tests_properties(web.record PROPERTIES LABELS web TIMEOUT 120 FIXTURES_SETUP web_answers)
set_tests_properties(web.pages PROPERTIES
  FIXTURES_REQUIRED web_answers
  ENVIRONMENT "STALLHAND_ASSET_SERVER=$<TARGET_FILE:web_asset_server>;STALLHAND_WEB_ANSWERS=${WEB_ANSWERS}")
