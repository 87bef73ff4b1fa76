# One Qt Test program per source file. A layer's tests live in tests/<layer>/ and in its
# area folders (tests/ui/editor/, tests/services/project/, …); tests/<layer>/<area>/test_<name>.cpp
# becomes the executable test_<layer>_<area>_<name> and the ctest entry <layer>_<area>_<name>.
# Shared set-up lives in a support/ folder: tests/<layer>/support/ for the whole layer,
# tests/<layer>/<area>/support/ for one area; fixtures beside the tests in fixtures/.

function(_orvel_support_library lib dir)
  file(GLOB support CONFIGURE_DEPENDS "${dir}/support/*.cpp" "${dir}/support/*.h")
  set(cpps ${support})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    # Built once per folder rather than once per test program.
    add_library(${lib} STATIC ${support})
    target_link_libraries(${lib} PUBLIC ${ARGN} Qt6::Test)
    target_include_directories(${lib} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${lib} PRIVATE
      ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ORVEL_TEST_FIXTURES="${dir}/fixtures")
  endif()
endfunction()

function(_orvel_add_tests_in name dir)
  cmake_parse_arguments(ARG "LAYER_ROOT" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/test_*.cpp")
  set(folder_lib)
  # The layer root's support/ is already in LIBS as the layer's shared set-up.
  if(tests AND NOT ARG_LAYER_ROOT)
    _orvel_support_library("orvel_test_support_${name}" "${dir}" ${ARG_LIBS})
    if(TARGET "orvel_test_support_${name}")
      set(folder_lib "orvel_test_support_${name}")
    endif()
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "^test_" "" short "${stem}")
    set(target "test_${name}_${short}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${folder_lib} ${ARG_LIBS} Qt6::Test)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
      ORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ORVEL_TEST_FIXTURES="${dir}/fixtures")
    add_test(NAME ${name}_${short} COMMAND ${target})
    set_tests_properties(${name}_${short} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT 600)
  endforeach()
endfunction()

# orvel_add_test_layer(<layer> LIBS ...): the layer's own tests and those of each area folder.
function(orvel_add_test_layer layer)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(root "${CMAKE_CURRENT_SOURCE_DIR}/${layer}")
  set(libs ${ARG_LIBS})
  _orvel_support_library("orvel_test_support_${layer}" "${root}" ${ARG_LIBS})
  if(TARGET "orvel_test_support_${layer}")
    list(PREPEND libs "orvel_test_support_${layer}")
  endif()
  _orvel_add_tests_in("${layer}" "${root}" LAYER_ROOT LIBS ${libs})
  file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS "${root}/*")
  foreach(area_dir IN LISTS areas)
    get_filename_component(area "${area_dir}" NAME)
    if(IS_DIRECTORY "${area_dir}" AND NOT area MATCHES "^(support|fixtures)$")
      _orvel_add_tests_in("${layer}_${area}" "${area_dir}" LIBS ${libs})
    endif()
  endforeach()
endfunction()
