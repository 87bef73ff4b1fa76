# Build step: turns icons_used.txt and the icon font's CSS into the glyph table that
# icon() checks its names against at compile time, and writes the resource list that
# embeds the font. Run as: cmake -DNAMES=... -DCSS=... -DTTF=... -DHEADER=... -DQRC=... -P
cmake_minimum_required(VERSION 3.25)

foreach(var NAMES CSS TTF HEADER QRC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "icons_generate.cmake: ${var} is not set")
  endif()
endforeach()
foreach(input "${NAMES}" "${CSS}" "${TTF}")
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "Icon font file missing: ${input} (run scripts/setup.sh, which fetches @phosphor-icons/web)")
  endif()
endforeach()

file(STRINGS "${NAMES}" lines)
file(READ "${CSS}" css)

set(entries "")
set(count 0)
set(missing "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "" OR name MATCHES "^#")
    continue()
  endif()
  if(NOT name MATCHES "^([a-z0-9-]+)-light$")
    message(FATAL_ERROR "Icon name '${name}' is not a light-weight Phosphor name")
  endif()
  set(glyph "${CMAKE_MATCH_1}")
  # "text-bolder" is the set's older name of the bold glyph; older releases of the
  # font only carry it as "text-b".
  set(candidates "${glyph}")
  if(glyph STREQUAL "text-bolder")
    list(APPEND candidates "text-b")
  endif()
  set(code "")
  foreach(candidate IN LISTS candidates)
    string(REGEX MATCH "\\.ph-light\\.ph-${candidate}:before[ \t\r\n]*{[ \t\r\n]*content:[ \t]*\"\\\\([0-9a-fA-F]+)\"" found "${css}")
    if(found)
      set(code "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(code STREQUAL "")
    list(APPEND missing "${name}")
    continue()
  endif()
  string(TOLOWER "${code}" code)
  string(APPEND entries "    {\"${name}\", 0x${code}},\n")
  math(EXPR count "${count} + 1")
endforeach()

if(missing)
  list(JOIN missing ", " missing_text)
  message(FATAL_ERROR "The icon font has no glyph for: ${missing_text}")
endif()

set(header_text "// Generated from app/ui/theme/icons_used.txt and the icon font's style sheet; do not edit.
#pragma once

#include <array>
#include <string_view>

namespace orvel::icons::generated {

struct Glyph {
    std::string_view name;
    char32_t code_point;
};

inline constexpr std::array<Glyph, ${count}> GLYPHS{{
${entries}}};

}  // namespace orvel::icons::generated
")

set(qrc_text "<RCC>
  <qresource prefix=\"/orvel/icons\">
    <file alias=\"Phosphor-Light.ttf\">${TTF}</file>
  </qresource>
</RCC>
")

# Rewrite only on change, so an unchanged list does not rebuild every page.
foreach(pair "HEADER;header_text" "QRC;qrc_text")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  set(old "")
  if(EXISTS "${${path_var}}")
    file(READ "${${path_var}}" old)
  endif()
  if(NOT old STREQUAL "${${text_var}}")
    file(WRITE "${${path_var}}" "${${text_var}}")
  endif()
endforeach()
