# The linker: mold, else lld, when the machine has one (both are Debian packages); the
# toolchain's default linker otherwise. ORVEL_LINKER=default keeps the default; mold or lld
# asks for that one only.
set(ORVEL_LINKER "auto" CACHE STRING "Linker: auto (mold, then lld, when present), mold, lld or default")
set_property(CACHE ORVEL_LINKER PROPERTY STRINGS auto mold lld default)

if(ORVEL_LINKER STREQUAL "auto")
  set(_orvel_linkers mold lld)
elseif(ORVEL_LINKER STREQUAL "default")
  set(_orvel_linkers)
else()
  set(_orvel_linkers ${ORVEL_LINKER})
endif()

include(CheckLinkerFlag)
set(ORVEL_LINKER_USED "default")
foreach(_ld IN LISTS _orvel_linkers)
  check_linker_flag(CXX "-fuse-ld=${_ld}" ORVEL_HAVE_LINKER_${_ld})
  if(ORVEL_HAVE_LINKER_${_ld})
    add_link_options("-fuse-ld=${_ld}")
    set(ORVEL_LINKER_USED "${_ld}")
    break()
  endif()
endforeach()
if(NOT ORVEL_LINKER STREQUAL "auto" AND NOT ORVEL_LINKER STREQUAL "default" AND ORVEL_LINKER_USED STREQUAL "default")
  message(WARNING "The linker ${ORVEL_LINKER} was asked for but does not work here; the default linker links.")
endif()
message(STATUS "Linker: ${ORVEL_LINKER_USED}")

# Test programs, benchmarks and their support libraries keep only line tables (-g1): a
# debugger or a crash report still names their functions, files and lines, and their
# compilation no longer spends a quarter of its time on full debug information that every
# program would carry. The studio and its layers (also the shared libraries the tests link)
# keep full debug information, where a crash report's debugger finds it.
function(orvel_light_debug_info)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options("$<$<CONFIG:Debug,RelWithDebInfo>:-g1>")
  endif()
endfunction()
