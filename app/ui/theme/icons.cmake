# Included from app/CMakeLists.txt after the layer targets exist (paths are relative to app/).
#
# The icon font: icons_used.txt names every glyph the interface draws. At build time
# the names are looked up in the font's style sheet; a missing name fails the build,
# and icon() only accepts names of the generated table (checked at compile time).
set(_phosphor_css "${ORVEL_PHOSPHOR_DIR}/src/light/style.css")
set(_phosphor_ttf "${ORVEL_PHOSPHOR_DIR}/src/light/Phosphor-Light.ttf")
if(NOT EXISTS "${_phosphor_css}" OR NOT EXISTS "${_phosphor_ttf}")
  message(FATAL_ERROR "The Phosphor icon font is missing in ${ORVEL_PHOSPHOR_DIR}; run scripts/setup.sh "
                      "or set ORVEL_PHOSPHOR_DIR to an unpacked @phosphor-icons/web package.")
endif()

set(_icons_gen_dir "${CMAKE_BINARY_DIR}/generated/app/ui/theme")
set(_icons_header "${_icons_gen_dir}/phosphor_glyphs.h")
set(_icons_qrc "${_icons_gen_dir}/phosphor.qrc")
set(_icons_rcc "${_icons_gen_dir}/qrc_phosphor.cpp")
add_custom_command(
  OUTPUT "${_icons_header}" "${_icons_qrc}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_icons_gen_dir}"
  COMMAND "${CMAKE_COMMAND}"
          "-DNAMES=${CMAKE_CURRENT_SOURCE_DIR}/ui/theme/icons_used.txt"
          "-DCSS=${_phosphor_css}" "-DTTF=${_phosphor_ttf}"
          "-DHEADER=${_icons_header}" "-DQRC=${_icons_qrc}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/ui/theme/icons_generate.cmake"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui/theme/icons_used.txt" "${CMAKE_CURRENT_SOURCE_DIR}/ui/theme/icons_generate.cmake"
          "${_phosphor_css}"
  COMMENT "Generating the Phosphor glyph table"
  VERBATIM)
add_custom_command(
  OUTPUT "${_icons_rcc}"
  COMMAND Qt6::rcc --name phosphor --output "${_icons_rcc}" "${_icons_qrc}"
  DEPENDS "${_icons_qrc}" "${_phosphor_ttf}"
  COMMENT "Embedding the Phosphor icon font"
  VERBATIM)
set_source_files_properties("${_icons_header}" "${_icons_qrc}" "${_icons_rcc}" PROPERTIES
  GENERATED TRUE SKIP_AUTOGEN TRUE)
add_custom_target(orvel_phosphor_glyphs DEPENDS "${_icons_header}" "${_icons_rcc}")
add_dependencies(orvel_ui_objects orvel_phosphor_glyphs)
target_sources(orvel_ui_objects PRIVATE "${_icons_header}" "${_icons_rcc}")
target_include_directories(orvel_ui_objects PUBLIC "${CMAKE_BINARY_DIR}/generated")

# A small program that renders a sample window in each theme to PNG files.
add_executable(orvel_theme_preview "${CMAKE_SOURCE_DIR}/tools/theme_preview.cpp")
target_link_libraries(orvel_theme_preview PRIVATE orvel_ui)
set_target_properties(orvel_theme_preview PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# An unknown icon name must not compile; checked by ctest with the flags orvel_ui uses.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(_icon_check_source "${_icons_gen_dir}/icon_name_check.cpp")
  file(GENERATE OUTPUT "${_icon_check_source}"
       CONTENT "#include \"app/ui/theme/icons.h\"\nQIcon unknown_name() { return orvel::icon(\"folder-lite\"); }\n")
  set(_icon_check_flags
      "-std=c++20"
      "-I$<JOIN:$<TARGET_PROPERTY:orvel_ui_objects,INCLUDE_DIRECTORIES>,;-I>"
      "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      "-D$<JOIN:$<TARGET_PROPERTY:Qt6::Gui,INTERFACE_COMPILE_DEFINITIONS>,;-D>"
      "-fPIC")
  # This file is read before the top level enables testing.
  enable_testing()
  add_test(NAME ui_icon_names_checked_at_compile_time
           COMMAND "${CMAKE_COMMAND}" "-DCXX=${CMAKE_CXX_COMPILER}" "-DFLAGS=${_icon_check_flags}"
                   "-DSOURCE=${_icon_check_source}" -P "${CMAKE_CURRENT_SOURCE_DIR}/ui/theme/icons_name_check.cmake")
endif()
