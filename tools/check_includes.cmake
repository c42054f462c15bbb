# Fails when a source or header includes a file by a path that climbs out of
# its folder ("../"): each room sees exactly the headers of the rooms it
# links, through their include folders, and nothing else.
#   cmake -DROOT=<source tree> -P tools/check_includes.cmake
cmake_policy(SET CMP0009 NEW)
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/*.cpp" "${ROOT}/*.h")
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "^(build|\\.git|dist)")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND offenders "${source}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "includes that climb out of their room:\n  ${text}")
endif()
message(STATUS "every include stays in its room")
