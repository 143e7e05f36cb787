# Reads the includes of every source file of the program's folders and fails
# on one that reaches a folder not below its own. Run as
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# The layers from the bottom up; a folder may include its own files and those
# of the folders before it. server/ stands beside them on text/ and bank/.
set(layers text script http controls bank online app)
set(allowed_server server text bank)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(checked 0)
set(faults "")
set(below "")
foreach(folder IN LISTS layers ITEMS server)
  if(folder STREQUAL "server")
    set(allowed ${allowed_server})
  else()
    list(APPEND below ${folder})
    set(allowed ${below})
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # Only the project's own folders: `#include "folder/File.h"`.
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/")
        set(target ${CMAKE_MATCH_1})
        list(FIND layers ${target} known)
        if(known EQUAL -1 AND NOT target STREQUAL "server")
          continue()
        endif()
        list(FIND allowed ${target} found)
        if(found EQUAL -1)
          string(APPEND faults "${source}:${number} includes ${target}/, which is not below ${folder}/\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}")
endif()
if(faults)
  message(FATAL_ERROR "includes against the layers:\n${faults}")
endif()
message(STATUS "${checked} files keep to the layers")
