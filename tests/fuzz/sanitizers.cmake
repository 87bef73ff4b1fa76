# Included by the top-level CMakeLists.txt when ORVEL_FUZZ is on, before the libraries: every
# target of this build tree is compiled under AddressSanitizer and UndefinedBehaviorSanitizer
# and instrumented for libFuzzer's coverage. Use a build tree of its own (tests/fuzz/README.md).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVEL_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
