# Test helper: compiles a use of icon() with a name that is not in the table and
# passes only when the compiler refuses it for that reason.
# Run as: cmake -DCXX=... -DFLAGS=<;-list> -DSOURCE=... -P
execute_process(
  COMMAND "${CXX}" ${FLAGS} -fsyntax-only -x c++ "${SOURCE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "An unknown icon name compiled")
endif()
if(NOT output MATCHES "not a Phosphor glyph listed")
  message(FATAL_ERROR "The compiler refused the file for another reason:\n${output}")
endif()
message(STATUS "Unknown icon names are refused at compile time")
