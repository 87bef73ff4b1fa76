# Included from app/CMakeLists.txt after the layer targets exist (paths are relative to app/).
#
# The review page is one HTML file kept as written in review_page.html; at build time it
# becomes a byte array inside the services layer, so the program needs no data file for it.
set(_review_page_html "${CMAKE_CURRENT_SOURCE_DIR}/services/review/review_page.html")
set(_review_page_cpp "${CMAKE_BINARY_DIR}/generated/app/services/review/review_page_template.cpp")
add_custom_command(
  OUTPUT "${_review_page_cpp}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${_review_page_html}" "-DOUTPUT=${_review_page_cpp}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/services/review/review_page_embed.cmake"
  DEPENDS "${_review_page_html}" "${CMAKE_CURRENT_SOURCE_DIR}/services/review/review_page_embed.cmake"
  COMMENT "Embedding the review page template"
  VERBATIM)
set_source_files_properties("${_review_page_cpp}" PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
target_sources(orvel_services_objects PRIVATE "${_review_page_cpp}")
