# kx_add_layers_test()
# Every library sees the headers under src/ (one include root, several
# libraries per folder), so the include path alone cannot keep the layers
# apart. This writes, from CMake's own target information, which files each
# target of the project owns (its SOURCES) and which targets it may use (its
# link line, followed through the interface link lines of what it links), and
# registers the test "layers": every #include "…" of a target's files must
# name a file of the target itself or of one it may use. Call it last, when
# every target exists.

# The targets defined in <dir> and below.
function(kx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kx_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The link items of <list> as target names: the markers CMake adds to items
# linked from another folder are dropped; $<LINK_ONLY:…> items (a static
# library's private links) and other expressions give no usage.
function(kx_link_items list out)
  set(items)
  foreach(item IN LISTS list)
    if(item MATCHES "^::@" OR item MATCHES "\\$<")
      continue()
    endif()
    string(REGEX REPLACE "::@\\(.*\\)$" "" item "${item}")
    list(APPEND items ${item})
  endforeach()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# What <target> reaches through its link line, transitively: with
# <link_only> FALSE what it may use (its direct links and what each passes on
# through its interface link line), with TRUE everything it ends up linked
# with, also through the private links a static library hands on as
# $<LINK_ONLY:…>.
function(kx_target_closure target link_only out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(NOT direct)
    set(direct)
  endif()
  set(queue ${direct})
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    if(link_only AND item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    kx_link_items("${item}" item)
    if(NOT item OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND queue ${passed})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# KX_NEVER_LINKS: "<target>><library>" pairs that must not meet on a link
# line, however indirectly (the core without windows, the memory without the
# sheet); the test "layers" fails on each.
function(kx_add_layers_test)
  kx_collect_targets(${PROJECT_SOURCE_DIR} all)
  set(data "# Made by cmake/KxLayers.cmake; read by cmake/CheckLayers.cmake.\n")
  set(checked)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(files)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE inside)
      if(inside)
        list(APPEND files ${source})
      endif()
    endforeach()
    if(NOT files)
      continue()
    endif()
    kx_target_closure(${target} FALSE uses)
    kx_target_closure(${target} TRUE links)
    list(APPEND checked ${target})
    string(APPEND data
      "set(\"KX_FILES_${target}\" [==[${files}]==])\n"
      "set(\"KX_USES_${target}\" [==[${uses}]==])\n"
      "set(\"KX_LINKS_${target}\" [==[${links}]==])\n"
      "set(\"KX_INCLUDES_${target}\" [==[$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>]==])\n")
  endforeach()
  string(APPEND data
    "set(KX_TARGETS [==[${checked}]==])\n"
    "set(KX_NEVER_LINKS [==[${KX_NEVER_LINKS}]==])\n"
    "set(KX_LIBRARY_ROOT [==[${PROJECT_SOURCE_DIR}/src]==])\n")
  set(file ${CMAKE_BINARY_DIR}/layers/targets.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "${data}")
  add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DKX_LAYERS_DATA=${file} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set_tests_properties(layers PROPERTIES LABELS layers)
endfunction()
