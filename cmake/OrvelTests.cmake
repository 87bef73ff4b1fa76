# One Qt Test program per source file: tests/<module>/test_<name>.cpp becomes the
# executable and the ctest entry <module>_<name>, linked against the given libraries.
# Extra sources of a test (fixtures, helpers) live in tests/<module>/support/.
function(orvel_add_test_dir module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/test_*.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/support/*.cpp"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/${module}/support/*.h")
  set(support_lib)
  set(support_cpps ${support})
  list(FILTER support_cpps INCLUDE REGEX "\\.cpp$")
  if(support_cpps)
    # Built once per folder rather than once per test program.
    set(support_lib "orvel_test_support_${module}")
    add_library(${support_lib} STATIC ${support})
    target_link_libraries(${support_lib} PUBLIC ${ARG_LIBS} Qt6::Test)
    target_include_directories(${support_lib} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${support_lib} PRIVATE
      ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ORVEL_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata"
      ORVEL_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${module}/fixtures")
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "^test_" "" short "${stem}")
    set(target "test_${module}_${short}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${support_lib} ${ARG_LIBS} Qt6::Test)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
      ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ORVEL_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata"
      ORVEL_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${module}/fixtures")
    add_test(NAME ${module}_${short} COMMAND ${target})
    set_tests_properties(${module}_${short} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT 600)
  endforeach()
endfunction()
