# kx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One QtTest executable in tests/, registered with CTest; widgets run offscreen
# under the German locale, and every test gets its own runtime folder so the
# temporary working folder is private.
function(kx_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KX_TESTS_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Test kx_testsupport ${T_LIBS})
  add_dependencies(${name} kx_tests_data)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The users' environment: the German locale active in the C library as
  # well as in Qt (install-deps.sh generates it).
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KX_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8"
    TIMEOUT ${T_TIMEOUT}
    FIXTURES_REQUIRED kx_german_locale)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# kx_add_library(<name> SOURCES <files...> LIBS <targets...> [PRIVATE_LIBS <targets...>])
# LIBS are what the library's own headers need, passed on to its users;
# PRIVATE_LIBS only its sources use. Headers are included from src/ down:
# #include "files/UFolders.h"; the test "layers" keeps the folders apart.
function(kx_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  if(L_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${L_PRIVATE_LIBS})
  endif()
endfunction()

# kx_copy_install_data(<target> <folder>)
# A target that copies the master data files (KX_INSTALL_DATA_FILES, filled
# by the libraries that make them) into <folder>/install/Zelkan001/, so
# programs built into <folder> find them beside themselves as the real program
# does.
function(kx_copy_install_data target folder)
  get_property(files GLOBAL PROPERTY KX_INSTALL_DATA_FILES)
  get_property(makers GLOBAL PROPERTY KX_INSTALL_DATA_TARGETS)
  set(to ${folder}/install/Zelkan001)
  set(outputs)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    list(APPEND outputs ${to}/${name})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${files} ${to}
    DEPENDS ${files} ${makers}
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
