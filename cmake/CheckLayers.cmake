# cmake -DKX_LAYERS_DATA=<build>/layers/targets.cmake -P CheckLayers.cmake
# Fails when a file includes a header of a library its target does not link
# (directly or through what its links pass on), and when a library header
# belongs to no target. The data comes from cmake/KxLayers.cmake.

cmake_minimum_required(VERSION 3.25)

if(NOT KX_LAYERS_DATA OR NOT EXISTS "${KX_LAYERS_DATA}")
  message(FATAL_ERROR "KX_LAYERS_DATA nennt keine Datei: \"${KX_LAYERS_DATA}\"")
endif()
include("${KX_LAYERS_DATA}")

# Owners by file; the key is a hash because a path is not a variable name.
foreach(target IN LISTS KX_TARGETS)
  foreach(file IN LISTS "KX_FILES_${target}")
    string(MD5 key "${file}")
    list(APPEND "owner_${key}" ${target})
  endforeach()
endforeach()

set(faults 0)
macro(fault text)
  message("${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# Every header of a library is listed by one, or no one knows its layer.
file(GLOB_RECURSE library_headers LIST_DIRECTORIES false "${KX_LIBRARY_ROOT}/*.h")
foreach(header IN LISTS library_headers)
  string(MD5 key "${header}")
  if(NOT DEFINED "owner_${key}")
    fault("${header}: in keiner Quellenliste eines Ziels")
  endif()
endforeach()

# The file "name" as the compiler finds it from "from": beside the including
# file first, then along the target's include path. Empty when not found
# (a moc file, or the compiler will complain itself).
function(resolve name from includes out)
  cmake_path(GET from PARENT_PATH here)
  foreach(dir IN ITEMS "${here}" ${includes})
    set(candidate "${dir}/${name}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(NORMAL_PATH candidate)
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

foreach(target IN LISTS KX_TARGETS)
  set(uses ${KX_USES_${target}})
  set(includes ${KX_INCLUDES_${target}})
  # Files no target lists (a test folder's own helper header) count as the
  # including target's and are read with it.
  set(queue ${KX_FILES_${target}})
  set(read)
  while(queue)
    list(POP_FRONT queue file)
    if(file IN_LIST read)
      continue()
    endif()
    list(APPEND read "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(name "${CMAKE_MATCH_1}")
        resolve("${name}" "${file}" "${includes}" header)
        if(NOT header)
          continue()
        endif()
        string(MD5 key "${header}")
        if(NOT DEFINED "owner_${key}")
          list(APPEND queue "${header}")
          continue()
        endif()
        set(allowed FALSE)
        foreach(owner IN LISTS "owner_${key}")
          if(owner STREQUAL target OR owner IN_LIST uses)
            set(allowed TRUE)
          endif()
        endforeach()
        if(NOT allowed)
          string(REPLACE ";" " oder " owners "${owner_${key}}")
          fault("${file}: #include \"${name}\" gehört zu ${owners}, das ${target} nicht linkt")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<Qt([A-Za-z]+)/")
        # <QtWidgets/QWidget> compiles wherever Qt's root folder is on the
        # include path; the module must still be linked.
        set(module "Qt6::${CMAKE_MATCH_1}")
        if(NOT module IN_LIST uses AND NOT "${module}Private" IN_LIST uses)
          fault("${file}: #include <Qt${CMAKE_MATCH_1}/…> braucht ${module}, das ${target} nicht linkt")
        endif()
      endif()
    endforeach()
  endwhile()
endforeach()

# Pairs that must never meet on a link line.
foreach(pair IN LISTS KX_NEVER_LINKS)
  string(REPLACE ">" ";" sides "${pair}")
  list(GET sides 0 target)
  list(GET sides 1 library)
  if(NOT target IN_LIST KX_TARGETS)
    fault("${target}: kein geprüftes Ziel (KX_NEVER_LINKS)")
  elseif(library IN_LIST "KX_LINKS_${target}")
    fault("${target} linkt ${library}, was es nie darf")
  endif()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} Verstöße gegen die Schichten")
endif()
list(LENGTH KX_TARGETS count)
message(STATUS "Schichten eingehalten: ${count} Ziele geprüft")
