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

# Test programs, benchmarks and their support libraries keep their debug information in
# .dwo files beside the objects (split DWARF): a debugger in the build tree still reads it,
# and the linker no longer copies it into every program. The studio and its layers keep
# theirs inside the binary, where a crash report's debugger finds it.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-gsplit-dwarf" ORVEL_HAVE_SPLIT_DWARF)
function(orvel_split_debug_info)
  if(ORVEL_HAVE_SPLIT_DWARF)
    add_compile_options("$<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>")
  endif()
endfunction()
