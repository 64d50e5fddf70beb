# Compiles every src/platform/*_win32.cpp with the Windows cross compiler in
# syntax-only mode, so that code built only on Windows cannot break unseen.
#   cmake -DCXX=... -DSOURCE_DIR=<project>/src -P win32_syntax.cmake
if(NOT CXX)
  message(FATAL_ERROR "No Windows cross compiler (x86_64-w64-mingw32-g++): install g++-mingw-w64-x86-64 (scripts/setup.sh does)")
endif()
file(GLOB sources ${SOURCE_DIR}/platform/*_win32.cpp)
if(NOT sources)
  message(FATAL_ERROR "No *_win32.cpp under ${SOURCE_DIR}/platform")
endif()
set(failed "")
foreach(source IN LISTS sources)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${SOURCE_DIR} ${source}
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(STATUS "ok: ${source}")
  else()
    message("${errors}")
    list(APPEND failed ${source})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Does not compile for Windows: ${failed}")
endif()
