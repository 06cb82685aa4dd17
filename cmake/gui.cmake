# Window tests: the real GTK shell under a virtual X server (xvfb-run -a picks a free display, so
# CI runs them as root without any display of its own). One binary, run whole: each WebKit start
# costs a second, so the cases share one shell. Defined at the end of the directory, once the
# shell library exists.
function(stallhand_define_gui_tests)
  file(GLOB GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
  if(NOT GUI_SOURCES)
    return()
  endif()
  add_executable(test_gui ${GUI_SOURCES})
  target_link_libraries(test_gui PRIVATE stallhand_shell stallhand_fakes GTest::gtest GTest::gmock)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  # NO_AT_BRIDGE: no accessibility bus to wait for on a bare server.
  add_test(NAME gui.shell
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   env NO_AT_BRIDGE=1 $<TARGET_FILE:test_gui>)
  set_tests_properties(gui.shell PROPERTIES LABELS gui TIMEOUT 300)

  # Start-up benchmark (built with the tests, never judged): xvfb-run -a bench_gui_start [runs].
  # It starts the real program with the probe library preloaded.
  add_library(bench_gui_probe SHARED ${CMAKE_SOURCE_DIR}/bench/gui/first_answer_probe.cpp)
  target_link_libraries(bench_gui_probe PRIVATE PkgConfig::GUI ${CMAKE_DL_LIBS})
  add_executable(bench_gui_start ${CMAKE_SOURCE_DIR}/bench/gui/startup_bench.cpp)
  target_link_libraries(bench_gui_start PRIVATE stallhand_shell)
  add_dependencies(bench_gui_start stallhand bench_gui_probe)
endfunction()
cmake_language(DEFER CALL stallhand_define_gui_tests)
