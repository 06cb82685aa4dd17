# The libFuzzer build of the fuzz targets, as the README's developer section gives it: clang, the
# sanitizer and coverage flags, -DSTALLHAND_LIBFUZZER=ON, in a build folder of its own. Compiles
# and links the targets only; nothing is fuzzed. Run by the test fuzz.clang_build so that code
# clang refuses (g++ takes more) fails `make test` rather than the next long run by hand.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DJOBS=... -P clang_build.cmake
find_program(CLANG NAMES clang clang-14)
find_program(CLANGXX NAMES clang++ clang++-14)
if(NOT CLANG OR NOT CLANGXX)
  message(FATAL_ERROR "clang is missing (scripts/setup installs clang and libclang-rt-14-dev)")
endif()
# Unoptimised and without debug information: the check is whether clang takes the code and the
# targets link, which needs neither, and it keeps the test to a few minutes on a fresh machine.
set(flags "-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O0 -g0")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DCMAKE_BUILD_TYPE=
          -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX} -DSTALLHAND_LIBFUZZER=ON
          "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}"
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the clang fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target fuzz_targets -j ${JOBS}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the fuzz targets do not build with clang")
endif()
