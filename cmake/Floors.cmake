cmake_minimum_required(VERSION 3.25)
# Keeps the floors of src (README.md, "Layout"): a file may include a header of its own area or
# of an area on a lower floor, never one on its own floor or above, nor one of an area that is
# not named here. Some areas are included only from the areas their line names.
# -DSOURCE_DIR=<src> [-DSTAMP=<file written on success>]
#
# Area | floor | included only from (prefixes of the including areas, by commas; none: from no other)
set(floors
  "core/platform|0|"
  "core/model|1|"
  "core/checks|2|"
  "core/exchange|2|"
  "core/refbooks|2|"
  "core/output|3|"
  "core/workspace|3|"
  "core/startup|3|gui/,main.cpp,windows.cpp"
  "core/reports|4|"
  "core/ondemand|5|none"
  "gui/platform|6|"
  "gui/dialogs|7|"
  "gui/exchange|7|"
  "gui/grid|7|"
  "gui/reports|7|"
  "gui/details|8|"
  "gui/refbooks|8|"
  "gui/mainwindow|9|"
  "gui/app|10|"
  "main.cpp|11|"
  "windows.cpp|11|")

set(areas "")
foreach(entry IN LISTS floors)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 area)
  list(GET fields 1 floor)
  list(GET fields 2 only)
  string(REPLACE "," ";" only "${only}")
  list(APPEND areas ${area})
  set(floor_${area} ${floor})
  set(only_${area} "${only}")
endforeach()

# The area of a path below src: "core/<folder>", "gui/<folder>" or the file itself.
function(area_of path result)
  string(REGEX MATCH "^(core|gui)/[^/]+/" prefix "${path}")
  if(prefix)
    string(REGEX REPLACE "/$" "" prefix "${prefix}")
    set(${result} ${prefix} PARENT_SCOPE)
  else()
    set(${result} ${path} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp.in)
set(found "")
foreach(source IN LISTS sources)
  area_of(${source} from)
  if(NOT from IN_LIST areas)
    string(APPEND found "\n  ${source}: its area ${from} has no floor")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()  # a header beside the file, or one the build writes
    endif()
    if(header MATCHES "^gui/")
      area_of(${header} to)
    else()
      string(REGEX REPLACE "/.*$" "" folder "${header}")
      set(to core/${folder})
    endif()
    if(to STREQUAL from)
      continue()
    endif()
    if(NOT to IN_LIST areas)
      string(APPEND found "\n  ${source}: ${header} (${to} is no area)")
      continue()
    endif()
    if(NOT floor_${to} LESS floor_${from})
      string(APPEND found "\n  ${source}: ${header} (${from} on floor ${floor_${from}} includes ${to} on floor ${floor_${to}})")
      continue()
    endif()
    if(only_${to})
      set(allowed FALSE)
      foreach(prefix IN LISTS only_${to})
        string(FIND "${from}" "${prefix}" at)
        if(at EQUAL 0)
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        string(APPEND found "\n  ${source}: ${header} (${to} is not included from ${from})")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes that leave their floor:${found}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
